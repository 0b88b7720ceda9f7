#!/usr/bin/env bash
# The whole-process targets of loading, memory and headless speed, measured as a player or a bot meets
# them (boot, load and exit included), not by a benchmark inside the process:
#   - a headless `--level N --autopilot` run with a warm cache: >= 1000x real time on one core;
#   - the nine autopilot levels in one process (`--levels 1,...,9`): >= 2000x real time on one core;
#   - a level's load in the window (`--benchmark` prints it), warm and cold data folder:
#     <= 100 ms warm, <= 150 ms cold, no frame of the load longer than 33 ms;
#   - the window's peak resident memory in a level: <= 150 MB.
# Usage: bench/process/targets.sh [BUILD_DIR] [CORE]   (default: build, core 3)
# Prints one line per figure with its target and whether it is met; exits 1 when any is missed.
# On a loaded machine the wall-clock figures are noisy: run it twice, or compare builds side by side.
set -u
build=${1:-build}
core=${2:-3}
bin="$build/roadvane"
[ -x "$bin" ] || { echo "no $bin (build first)" >&2; exit 2; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=0

verdict() {  # name value op target unit
    local ok
    ok=$(awk -v v="$2" -v t="$4" -v op="$3" 'BEGIN { print (op == ">=" ? v >= t : v <= t) ? "met" : "MISSED" }')
    [ "$ok" = met ] || missed=1
    printf '%-52s %10.1f %-3s (target %s %s) %s\n' "$1" "$2" "$5" "$3" "$4" "$ok"
}

# Warm the cache once (the build's own bake normally makes this a no-op).
"$bin" --data-dir "$work/warm" --headless --level 1 --autopilot >/dev/null 2>&1
# Game seconds over wall seconds of a whole process (the best of three), game time from the outcome
# lines' frames.
x_realtime() {
    local target=$1 label=$2
    shift 2
    local best=0
    for _ in 1 2 3; do
        local start end out game wall x
        start=$(date +%s.%N)
        out=$(taskset -c "$core" "$bin" --data-dir "$work/warm" --headless "$@" 2>&1)
        end=$(date +%s.%N)
        game=$(printf '%s\n' "$out" | sed -n 's/.*pop-up opened at frame \([0-9]*\).*/\1/p' |
               awk '{ s += $1 } END { print s / 60 }')
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        x=$(awk -v g="$game" -v w="$wall" 'BEGIN { print g / w }')
        best=$(awk -v a="$best" -v b="$x" 'BEGIN { print (b > a) ? b : a }')
    done
    verdict "$label" "$best" ">=" "$target" "x"
}
x_realtime 1000 "headless level 1 run, warm, one core" --level 1 --autopilot
x_realtime 2000 "nine autopilot levels in one process, one core" --levels 1,2,3,4,5,6,7,8,9

# The window: level load and peak memory, from `--benchmark`'s own lines.
window() {  # data_dir
    "$bin" --data-dir "$1" --benchmark 0.5 --level 1 2>&1
}
cold=$(window "$work/cold")
warm=$(window "$work/cold")
load() { printf '%s\n' "$1" | sed -n 's/^level load: \([0-9]*\) ms.*/\1/p'; }
longest() { printf '%s\n' "$1" | sed -n 's/.*longest frame while loading: \([0-9]*\) ms.*/\1/p'; }
rss() { printf '%s\n' "$1" | sed -n 's/.*peak RSS \([0-9]*\) MB.*/\1/p'; }
verdict "level load, cold data folder" "$(load "$cold")" "<=" 150 "ms"
verdict "level load, warm" "$(load "$warm")" "<=" 100 "ms"
verdict "longest frame while loading (warm)" "$(longest "$warm")" "<=" 33 "ms"
verdict "window peak resident memory in a level" "$(rss "$warm")" "<=" 150 "MB"
exit $missed
