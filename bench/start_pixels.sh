#!/usr/bin/env bash
# The start on the large root as the user sees it, from outside the program: the screen polled
# (uilat, every 0.5 ms over the window area) from before the program is started until the
# window has not changed for 1.5 s; the last change is the settled overview. Each run a fresh
# process on a fresh copy of the root, the program pinned to two cores.
#
# usage: DISPLAY=:57 bench/start_pixels.sh BUILD_DIR [RUNS]
#   CORES (default 0,1)  the two cores the program runs on
#   UILAT                uilat built from uilat.c (gcc -O2 -o uilat uilat.c -lX11 -lXext -lXtst)
#   HOME_TEMPLATE        a home written by `bench_notes_page --write-home DIR` (else written)
#   LOOPS (default 0)    busy loops started beside it (not pinned), for a loaded machine
# The screen must be 1280x800 or larger, with no window manager; the window opens at 0,0.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/pixels_common.sh"
build=$(realpath "$1")
runs=${2:-5}
cores=${CORES:-0,1}
uilat=${UILAT:?set UILAT to a built uilat}
loops=${LOOPS:-0}
work=$(mktemp -d /tmp/start-pixels.XXXXXX)
template=${HOME_TEMPLATE:-}
if [[ -z "$template" ]]; then
    template=$work/template
    "$build/bench/bench_notes_page" --write-home "$template" >/dev/null
fi

trap 'stop_busy_loops; rm -rf "$work"' EXIT
start_busy_loops "$loops" 40

echo "# $(date -u +%FT%TZ) $build on cores $cores, $loops busy loops; load: $(uptime | sed 's/.*load average: //')"
for run in $(seq 1 "$runs"); do
    home=$work/home$run
    copy_home "$template" "$home"
    xdotool mousemove 1500 950  # off the window
    sleep 1
    "$uilat" -r 0,0,1280,800 -q 1500 -t 10000 -n >"$work/start" &
    poller=$!
    HOME=$home taskset -c "$cores" "$build/src/vantory" >"$work/log$run" 2>&1 &
    pid=$!
    wait $poller || true
    echo "run $run load $(cut -d' ' -f1 /proc/loadavg): $(awk '{print "first change", $2, "ms, settled", $4, "ms,", $6, "changes"}' "$work/start")"
    kill $pid
    wait $pid 2>/dev/null || true
    rm -rf "$home"
    sleep 1
done
