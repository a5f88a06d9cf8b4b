#!/usr/bin/env bash
# The drawing editor as the user sees it, from outside the program: real X input, pixels read
# off the screen (uilat), the program pinned to two cores on a large data root whose drawings
# have 2,000 elements each.
#
#   first open   click on "打开画布编辑器" (about 0.7 s after the canvases page was opened in a
#                fresh process; the figure says how long) until the editor area settles with the
#                drawing on it. The editor's process starts as the page is entered
#   switch       click on another 2,000-element drawing, never opened in this process, until the
#                editor area settles
#   memory       RSS and PSS of the program and every process below it: on the overview before
#                the canvases page is first opened, with the editor open, and LEAVE_S seconds
#                after leaving it for the overview
#
# usage: DISPLAY=:57 bench/canvas_editor_pixels.sh BUILD_DIR [RUNS]
#   CORES (default 0,1)   the two cores the program runs on
#   UILAT                 uilat built from uilat.c (gcc -O2 -o uilat uilat.c -lX11 -lXext -lXtst)
#   HOME_TEMPLATE         a home written by `bench_canvas_editor --write-home DIR` (else written)
#   QUIET_MS (default 6000) how long the editor area must stay unchanged to count as settled. The
#                         page's stand-in shows at once and stays for seconds while the page starts;
#                         a shorter wait ends on the stand-in, before the drawing is on the screen
#   LEAVE_S (default 185) seconds after leaving the editor for the last memory figure (the
#                         editor's page is discarded 180 s after it was left); 0: not measured
#   ENTERED_S (default 0.5) seconds between entering the canvases page and the pointer moving
#                         onto the button (uilat clicks 200 ms later)
#   SWITCH_COLD=1         the pointer keeps moving over the rail from the first open's click until
#                         the switch, as a hand that never rests does: nothing is read ahead for
#                         the list, and the drawing switched to is read only from the pointer's
#                         200 ms rest on its tile before the click
#   LOOPS (default 0)     busy loops started beside it (not pinned), for a loaded machine: 12
#                         loops on eight cores hold the machine's load near 12; started 60 s
#                         before the first run, so that the 1-minute load has risen
#   KEEP_DIR              a folder that keeps each run's program log (log-N) and, when ImageMagick's
#                         `import` is there, the screen with the editor open (open-N.png): a run
#                         unlike the others can then be looked at after the bench
#   FIRST_EVER=1          measure the first open ever in a home: without it, one run that opens
#                         the editor and quits comes first, so that the web engine's caches under
#                         ~/.cache are there as after any earlier day's use (the process is still
#                         fresh in every run)
# The screen must be 1600x1000 or larger; the window opens at its default place and size.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/pixels_common.sh"
build=$(realpath "$1")
runs=${2:-3}
cores=${CORES:-0,1}
uilat=${UILAT:?set UILAT to a built uilat}
leave_s=${LEAVE_S:-185}
[[ -z "${KEEP_DIR:-}" ]] || mkdir -p "$KEEP_DIR"
loops=${LOOPS:-0}
quiet_ms=${QUIET_MS:-6000}
entered_s=${ENTERED_S:-0.5}
work=$(mktemp -d /tmp/canvas-pixels.XXXXXX)
template=${HOME_TEMPLATE:-}
if [[ -z "$template" ]]; then
    template=$work/template
    mkdir -p "$template"
    "$build/bench/bench_canvas_editor" --write-home "$template" >/dev/null
fi

# Where things are in the 1280x800 window at 0,0.
rail_canvases=36,472
rail_overview=36,40
open_editor=825,473
second_tile=219,253
editor_region=380,100,800,600

click() { xdotool mousemove "${1%,*}" "${1#*,}" click 1; }

tree() {  # a process and every process below it
    local pids=$1 next=$1
    while [[ -n "$next" ]]; do
        next=$(for p in $next; do pgrep -P "$p" || true; done)
        pids="$pids $next"
    done
    echo $pids
}

memory() {  # "rss_mib pss_mib main_rss_mib processes"
    local main=$1 rss=0 pss=0 n=0 main_rss
    for p in $(tree "$main"); do
        [[ -r /proc/$p/smaps_rollup ]] || continue
        rss=$((rss + $(awk '/^Rss:/ {print $2}' /proc/$p/smaps_rollup)))
        pss=$((pss + $(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup)))
        n=$((n + 1))
    done
    main_rss=$(awk '/^Rss:/ {print $2}' /proc/$main/smaps_rollup)
    echo "$((rss / 1024)) $((pss / 1024)) $((main_rss / 1024)) $n"
}

# A copy of the template as `home`, started on; sets pid.
start() {
    local home=$1 log=$2
    copy_home "$template" "$home"  # on the overview, the editor hidden
    xdotool mousemove 1500 950  # off the window: no hover starts anything
    HOME=$home taskset -c "$cores" "$build/src/vantory" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        xdotool search --name '^Vantory$' >/dev/null 2>&1 && break
        sleep 0.2
    done
}

trap 'stop_busy_loops' EXIT
start_busy_loops "$loops" 60

if [[ -z "${FIRST_EVER:-}" ]]; then
    start "$work/warm" "$work/log-warm"
    sleep 10
    click $rail_canvases
    sleep 0.5
    click $open_editor
    sleep 15
    kill $pid
    wait $pid 2>/dev/null || true
    sleep 2
    if [[ -d "$work/warm/.cache" ]]; then
        copy_home "$template" "$work/template-warm"
        rm -rf "$work/template-warm/.cache"
        cp -a "$work/warm/.cache" "$work/template-warm/.cache"
        template=$work/template-warm
    fi
    rm -rf "$work/warm"
fi

echo "# $(date -u +%FT%TZ) $build on cores $cores, $loops busy loops; load: $(uptime | sed 's/.*load average: //'); ${FIRST_EVER:+first open ever}$([[ -n "${FIRST_EVER:-}" ]] || echo "caches from an earlier run")"
for run in $(seq 1 "$runs"); do
    home=$work/home$run
    start "$home" "$work/log$run"
    sleep 10  # the large root's load and the first frames settle
    before=$(memory $pid)
    entered=$(date +%s%3N)
    click $rail_canvases
    sleep "$entered_s"
    # uilat moves the pointer onto the button and clicks 200 ms later.
    clicked=$(($(date +%s%3N) + 200))
    if [[ -n "${SWITCH_COLD:-}" ]]; then
        "$uilat" -r $editor_region -q "$quiet_ms" -t 30000 -c $open_editor >"$work/open" || true &
        opener=$!
        sleep 0.3
        ( while :; do xdotool mousemove 30 300; sleep 0.05; xdotool mousemove 42 340; sleep 0.05; done ) &
        mover=$!
        wait $opener || true
        open=$(cat "$work/open")
        sleep 1
        kill $mover
        wait $mover 2>/dev/null || true
    else
        open=$("$uilat" -r $editor_region -q "$quiet_ms" -t 30000 -c $open_editor || true)
        sleep 1
    fi
    switch=$("$uilat" -r $editor_region -q "$quiet_ms" -t 30000 -c $second_tile || true)
    sleep 2
    opened=$(memory $pid)
    if [[ -n "${KEEP_DIR:-}" ]] && command -v import >/dev/null; then
        import -window root "$KEEP_DIR/open-$run.png" 2>/dev/null || true
    fi
    echo "run $run load $(cut -d' ' -f1 /proc/loadavg)"
    echo "  first open: $open (page entered $((clicked - entered)) ms before the click)"
    echo "  switch:     $switch"
    echo "  memory (all RSS, all PSS, main RSS MiB, processes) before page: $before; editor open: $opened"
    if [[ $run == "$runs" && $leave_s -gt 0 ]]; then
        click $rail_overview
        sleep "$leave_s"
        echo "  memory ${leave_s}s after leaving: $(memory $pid); load $(cut -d' ' -f1 /proc/loadavg)"
    fi
    kill $pid
    wait $pid 2>/dev/null || true
    sleep 2
    if [[ -n "${KEEP_DIR:-}" ]]; then
        cp "$work/log$run" "$KEEP_DIR/log-$run"
    fi
    rm -rf "$home"
done
rm -rf "$work"
