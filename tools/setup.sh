#!/usr/bin/env bash
# Roadvane set-up for a fresh Debian 12 machine.
#   tools/setup.sh play   install what is missing, build (Release) and start the game
#   tools/setup.sh test   install what is missing, build and run every test
#   tools/setup.sh package   install what is missing, build (Release) and make the Debian package
#                             build/roadvane_VERSION_ARCH.deb
#   tools/setup.sh sanitize   the same under AddressSanitizer and UndefinedBehaviorSanitizer (clang,
#                             build-asan/); any report fails its test
#   tools/setup.sh tsan   ThreadSanitizer (clang, build-tsan/) over the tests whose threads meet: the
#                             scene loading thread, the navigation bake and the people's crowd
#   tools/setup.sh fuzz TARGET|all SECONDS   runs libFuzzer on one parser (or each in turn) for that
#                             long (clang, build-fuzz/); crash inputs land in fuzz/crashes/TARGET/
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake g++ make pkg-config
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libimgui-dev libbullet-dev librecast-dev nlohmann-json3-dev libglm-dev libcli11-dev libfmt-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils fonts-dejavu-core
  librsvg2-bin dpkg-dev file desktop-file-utils appstream
)
# Only the sanitizer and fuzzing modes need these: the compiler, its sanitizer and libFuzzer
# runtimes, and llvm-symbolizer for readable reports.
CLANG_PACKAGES=(clang libclang-rt-14-dev llvm)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Tests write their files under a folder of this run's own, so two runs on one machine (or a run
# beside a player's game) never share a scratch file.
private_tmp() {
  RV_TEST_TMP="$(mktemp -d "${TMPDIR:-/tmp}/roadvane-tests-XXXXXX")"
  trap 'rm -rf "$RV_TEST_TMP"' EXIT
  export TMPDIR="$RV_TEST_TMP" TEST_TMPDIR="$RV_TEST_TMP/"
}

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build build -j"$(nproc)"
}

case "${1:-}" in
  play)
    install_missing
    build
    shift
    exec ./build/roadvane "$@"
    ;;
  test)
    install_missing
    build
    private_tmp
    cd build
    ctest --output-on-failure -j"$(nproc)" --timeout 600
    ;;
  package)
    install_missing
    build
    (cd build && cpack -G DEB)
    ls build/roadvane_*.deb
    ;;
  sanitize)
    install_missing "${CLANG_PACKAGES[@]}"
    CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROADVANE_SANITIZE=ON \
      -DROADVANE_BENCH=OFF >/dev/null
    cmake --build build-asan -j"$(nproc)"
    # The graphics driver's own libraries keep allocations until they are unloaded; the preloaded
    # keep_loaded library stops the unloading so tools/sanitizer/lsan.supp can name only those.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LD_PRELOAD="$PWD/build-asan/librv_keep_loaded.so"
    private_tmp
    cd build-asan
    ctest --output-on-failure -j"$(nproc)" --timeout 1200
    ;;
  tsan)
    install_missing "${CLANG_PACKAGES[@]}"
    CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROADVANE_BENCH=OFF \
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
    tsan_tests=(engine_core_tests navigation_tests people_tests traffic_tests city_tests frontend_tests
                gameplay_window_tests)
    cmake --build build-tsan -j"$(nproc)" --target "${tsan_tests[@]}"
    # A report ends its binary with status 66 once its tests have run.
    export TSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/tsan.supp:second_deadlock_stack=1"
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    private_tmp
    failed=()
    for t in "${tsan_tests[@]}"; do
      bin="$(find build-tsan/tests -name "$t" -type f -executable | head -1)"
      echo "== $t"
      "$bin" --gtest_brief=1 || failed+=("$t")
    done
    [ ${#failed[@]} -eq 0 ] || { echo "failed under ThreadSanitizer: ${failed[*]}" >&2; exit 1; }
    ;;
  fuzz)
    target="${2:?usage: tools/setup.sh fuzz TARGET|all SECONDS}"
    seconds="${3:?usage: tools/setup.sh fuzz TARGET|all SECONDS}"
    install_missing "${CLANG_PACKAGES[@]}"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROADVANE_FUZZ=ON \
      -DROADVANE_TESTS=OFF -DROADVANE_BENCH=OFF >/dev/null
    targets=("$target")
    [ "$target" = all ] && targets=(prefs options input_bindings config scene navmesh script city replay_file)
    cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    for t in "${targets[@]}"; do
      # New inputs grow a working corpus in the build folder; the stored seeds stay as they are.
      mkdir -p "build-fuzz/corpus/$t" "fuzz/crashes/$t"
      ./build-fuzz/fuzz/"fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="fuzz/crashes/$t/" "build-fuzz/corpus/$t" "fuzz/corpus/$t"
    done
    ;;
  *)
    echo "usage: tools/setup.sh play|test|package|sanitize|tsan|fuzz TARGET|all SECONDS" >&2
    exit 2
    ;;
esac
