#!/usr/bin/env bash
# A level's load in the window as a player meets it, over several runs: from the press on the level
# grid (here `--level`, pressed as soon as the menu is up) to the end of the first frame drawn of the
# level, and the longest frame the menu took meanwhile. Each run is a whole `--benchmark` process:
#   - cold: a fresh data folder every run (what the build baked and installed is still found);
#   - warm: one data folder, used once before the counted runs.
# Targets: <= 150 ms cold, <= 100 ms warm, no frame of the load longer than 33 ms.
# Usage: bench/process/level_load.sh [BUILD_DIR] [RUNS] [CPUS] [LEVEL]
#   (defaults: build, 7 runs, every processor, level 1; CPUS is a taskset list such as 2-5)
# Prints the median, least and most of each figure beside its target; exits 1 when a median misses.
# A machine shared with other builds moves every figure: compare medians taken in one sitting.
set -u
build=${1:-build}
runs=${2:-7}
cpus=${3:-}
level=${4:-1}
bin="$build/roadvane"
[ -x "$bin" ] || { echo "no $bin (build first)" >&2; exit 2; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
missed=0

one_run() {  # data_dir -> "load longest"
    "${pin[@]}" "$bin" --data-dir "$1" --benchmark 0.2 --level "$level" 2>&1 |
        sed -n 's/^level load: \([0-9]*\) ms, longest frame while loading: \([0-9]*\) ms.*/\1 \2/p'
}

summary() {  # label column target -- reads "load longest" lines on stdin
    cut -d' ' -f"$2" | sort -n | awk -v label="$1" -v target="$3" '
        { v[NR] = $1 }
        END {
            if (NR == 0) { printf "%-40s no figures (the runs printed no load line)\n", label; exit 1 }
            med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            ok = med <= target ? "met" : "MISSED"
            printf "%-40s median %6.0f ms (%4.0f-%4.0f over %d runs; target <= %d ms) %s\n",
                   label, med, v[1], v[NR], NR, target, ok
            exit ok == "met" ? 0 : 1
        }'
}

: >"$work/cold"
for i in $(seq "$runs"); do one_run "$work/cold-$i" >>"$work/cold"; done
one_run "$work/warm" >/dev/null
: >"$work/warm.txt"
for _ in $(seq "$runs"); do one_run "$work/warm" >>"$work/warm.txt"; done

summary "level $level load, cold data folder" 1 150 <"$work/cold" || missed=1
summary "level $level load, warm" 1 100 <"$work/warm.txt" || missed=1
summary "longest frame while loading, cold" 2 33 <"$work/cold" || missed=1
summary "longest frame while loading, warm" 2 33 <"$work/warm.txt" || missed=1
exit $missed
