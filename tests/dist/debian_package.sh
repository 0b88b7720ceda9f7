#!/usr/bin/env bash
# Makes the .deb from the build's install rules and checks what a player's apt would see: the files
# where Debian keeps them, the menu entry starting the packaged binary, and dependencies on the
# runtime libraries the binary links (with versions) plus what it opens by name.
#   debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d /tmp/roadvane-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/roadvane_*.deb)
[ -f "${debs[0]}" ] || fail "no roadvane_*.deb was made"
deb=${debs[0]}
echo "made $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/games/roadvane ./usr/share/roadvane/scenes/MainMenu.json ./usr/share/roadvane/city/city.json \
         ./usr/share/applications/com.roadvane.truckdelivery.desktop \
         ./usr/share/metainfo/com.roadvane.truckdelivery.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/roadvane.svg ./usr/share/icons/hicolor/64x64/apps/roadvane.png \
         ./usr/share/man/man6/roadvane.6.gz ./usr/share/doc/roadvane/copyright ./usr/share/doc/roadvane/changelog.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package has no $f"
done
# Nothing of the build or the tests rides along.
if grep -Eq '_tests|bench|\.a$|/include/|CMake' <<<"$contents"; then fail "unexpected files: $(grep -E '_tests|bench|\.a$|/include/|CMake' <<<"$contents")"; fi
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/com.roadvane.truckdelivery.desktop |
  grep -qx 'Exec=/usr/games/roadvane' || fail "the menu entry does not start /usr/games/roadvane"

info=$(dpkg-deb -I "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for field in "Package: roadvane" "Section: games" "Architecture: $(dpkg --print-architecture)"; do
  grep -qF " $field" <<<"$info" || fail "control lacks \"$field\""
done
# Found by dpkg-shlibdeps from the binary itself, so each comes with the version its symbols need.
for lib in libsdl2-2.0-0 libc6 libstdc++6 libbullet3.24 librecast1 libfmt9; do
  lib=${lib//+/\\+}
  grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib with a version"
done
for pkg in libgl1 libegl1 fonts-dejavu-core; do
  grep -Eq "(^|, )$pkg(,|$| )" <<<"$depends" || fail "Depends lacks $pkg"
done
# Where lintian is at hand (it is not among the set-up packages), the package passes it clean.
if command -v lintian >/dev/null; then
  lint_rc=0
  lint=$(lintian --fail-on error,warning "$deb" 2>&1) || lint_rc=$?
  grep -v 'root privileges' <<<"$lint" || true
  [ "$lint_rc" -eq 0 ] || fail "lintian reports errors or warnings"
fi
echo "package: ok"
