#!/usr/bin/env bash
# The pages as the user sees them, from outside the program: real X input, pixels read off the
# screen (uilat), the window's answers to the window manager's pings (uiping, built here from
# bench/uiping.c), the program pinned to two cores on the large root with three big notes beside
# its 5,000 (a 2 MB note of one delta, 2,000 paragraphs with 50 pictures, 5,000 blocks another
# program wrote).
#
#   boards     click on the rail's boards button in a fresh process until the page settles: the
#              first switch to the space of 10,000 tasks
#   big notes  click on each big note in the tree (from another big note) until the editor area
#              settles; the longest wait of the window from 300 ms after the click for two
#              seconds (the rest of the note is laid out in slices meanwhile), and from the click
#              when it leaves another big note (which is freed); a key typed in the
#              middle of each until the editor settles, and the longest wait over the four seconds
#              after a key (its autosave included); the UI thread's processor time over ten idle
#              seconds with the caret blinking in the middle of the 2 MB note
#   search     keys typed into the notes search field: each until the page settles, and the UI
#              thread's processor time it took (the first key of the process comes first)
#   tools      megabyte inputs pasted from another program's clipboard and worked on: the longest
#              wait of the window over the four seconds from the key or click, and beside it the
#              longest wait of a window that answers at once (what the display server adds)
#   memory     resident memory of the program on the large root alone (the big notes taken out),
#              after every page but canvases was visited and used by real input (search, typing,
#              switching), then after a minute and after three more on the overview
#
# usage: DISPLAY=:78 bench/pages_pixels.sh BUILD_DIR [RUNS]
#   CORES (default 0,1)  the two cores the program runs on
#   UILAT                uilat built from uilat.c (gcc -O2 -o uilat uilat.c -lX11 -lXext -lXtst)
#   LOOPS (default 0)    busy loops started beside it (not pinned), for a loaded machine
#   MEMORY (default 1)   0: leave out the memory run (it takes five minutes)
# The screen must be 1600x1000 or larger, with no window manager; the window opens at 0,0 in
# 1280x800.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/pixels_common.sh"
build=$(realpath "$1")
runs=${2:-2}
cores=${CORES:-0,1}
uilat=${UILAT:?set UILAT to a built uilat}
loops=${LOOPS:-0}
work=$(mktemp -d /tmp/pages-pixels.XXXXXX)
here=$(dirname "$(realpath "$0")")
gcc -O2 -o "$work/uiping" "$here/uiping.c" -lX11
uiping=$work/uiping
template=$work/template
"$build/bench/bench_notes_page" --write-home "$template" >/dev/null

# Tool inputs: 5.7 MB of JSON on one line, 1 MB of query text, 10 MB of lines.
awk 'BEGIN { printf "{\"items\":["; for (i = 0; i < 80000; i++) printf "%s{\"id\":%d,\"name\":\"item %d\",\"tags\":[\"alpha\",\"beta\"],\"value\":%d.5}", (i ? "," : ""), i, i, i; print "]}" }' >"$work/input.json"
awk 'BEGIN { for (i = 0; i < 26000; i++) printf "state=%d&next=/p/%d?x=y z&", i, i }' >"$work/input.query"
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "line %08d of the ten megabytes pasted into the tool\n", i }' >"$work/input.text"

# Where things are in the 1280x800 window at 0,0.
rail_overview=36,40
rail_boards=36,100
rail_notes=36,162
rail_schedule=36,224
rail_navigator=36,286
rail_tools=36,348
rail_passwords=36,410
rail_settings=36,750
page_region=74,0,1206,800
editor_region=322,0,958,800
search_field=190,63
tree_spot=190,500
big_notes="763:2MB 733:2000par 703:5000blk"  # tree rows once scrolled to the end
note_middle=700,420
tool_list=200,500
json_input=800,320
json_format=398,141
url_card=200,275
url_input=580,400
url_encode=391,141
hash_card=200,740  # once the tool list is scrolled to the end
hash_input=800,380
hash_run=467,182

click() { xdotool mousemove "${1%,*}" "${1#*,}" click 1; }
load() { cut -d' ' -f1 /proc/loadavg; }
rss() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }
ui_ms() { awk '{printf "%d", $1 / 1e6}' "/proc/$pid/task/$pid/schedstat"; }

# The longest wait of the window over `ms` from the action (the rest of the arguments).
# Beside it, the same for a window of uiping's own that answers at once: the waits the display
# server adds for every program (while it moves a large selection, say).
pauses() {
    local ms=$1
    shift
    rm -f "$work/go"
    "$uiping" -w "$window" -d "$ms" -s "$work/go" >"$work/ping" &
    local pinger=$!
    "$uiping" -w self -d "$ms" -s "$work/go" >"$work/ping-display" &
    local display_pinger=$!
    sleep 0.2
    touch "$work/go"
    "$@"
    wait "$pinger" "$display_pinger"
    echo "$(cat "$work/ping") | display alone: $(cat "$work/ping-display")"
}

# Owns the clipboard with a file's text, as the program the user copied from.
serve() {
    "$build/bench/bench_notes_page" --serve-clipboard "$1" >"$work/clip" 2>/dev/null &
    server=$!
    for _ in $(seq 1 100); do
        grep -q ready "$work/clip" && break
        sleep 0.1
    done
}
unserve() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}

# A copy of the template as `home`, started on; sets pid and window.
start() {
    local home=$1
    copy_home "$template" "$home"
    xdotool mousemove 1500 950
    HOME=$home taskset -c "$cores" "$build/src/vantory" >"$home.log" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 1 100); do
        window=$(xdotool search --name '^Vantory$' 2>/dev/null | head -1) && [[ -n "$window" ]] && break
        sleep 0.2
    done
    sleep 8  # the large root's load and the first frames settle
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    sleep 1
}

trap 'stop_busy_loops' EXIT
start_busy_loops "$loops" 20

echo "# $(date -u +%FT%TZ) $build on cores $cores, $loops busy loops; load: $(uptime | sed 's/.*load average: //')"
for run in $(seq 1 "$runs"); do
    start "$work/home$run"
    echo "run $run (load $(load))"
    echo "  boards first switch: $("$uilat" -r $page_region -q 300 -t 5000 -c $rail_boards -p "$pid")"
    sleep 2
    echo "  notes page: $("$uilat" -r $page_region -q 300 -t 5000 -c $rail_notes -p "$pid")"
    sleep 2
    xdotool mousemove ${tree_spot%,*} ${tree_spot#*,}
    for _ in $(seq 1 40); do xdotool click 5; done
    sleep 1
    for round in 1 2; do
        for note in $big_notes; do
            echo "  open ${note#*:}: $("$uilat" -r $editor_region -q 300 -t 8000 -c 190,${note%:*} -p "$pid")"
            sleep 2
        done
    done
    for note in $big_notes; do
        click 190,${note%:*}
        sleep 0.3
        rm -f "$work/go"
        "$uiping" -w "$window" -d 2000 -s "$work/go" >"$work/ping" &
        touch "$work/go"
        wait $!
        echo "  open ${note#*:}, waits from 300 ms on: $(cat "$work/ping")"
        sleep 1
        click $note_middle
        sleep 1.5
        echo "  key in ${note#*:}: $("$uilat" -r $editor_region -q 300 -t 5000 -k x -p "$pid")"
        sleep 3
        echo "  key in ${note#*:} and its autosave: $(pauses 4000 xdotool key y)"
        sleep 1
    done
    # Leaving a big note for another frees the one left: the longest wait from the click (the
    # pointer rests on the row first, as before a click by hand).
    for note in $big_notes $big_notes; do
        xdotool mousemove 190 ${note%:*}
        sleep 0.3
        echo "  open ${note#*:} from the big note before, waits from the click: $(pauses 2300 xdotool click 1)"
        sleep 2
    done
    click 190,${big_notes%%:*}
    sleep 4
    click $note_middle
    xdotool mousemove 1500 950
    sleep 3
    before=$(ui_ms)
    sleep 10
    echo "  caret blinking in the 2 MB note: $(($(ui_ms) - before)) ms of UI thread in 10 s"

    click $search_field
    sleep 3
    for key in r e BackSpace BackSpace 1 2 3 BackSpace BackSpace BackSpace r e v BackSpace BackSpace BackSpace; do
        echo "  search key $key: $("$uilat" -r $page_region -q 300 -t 5000 -k $key -p "$pid")"
        sleep 1
    done

    click $rail_tools
    sleep 2
    serve "$work/input.json"
    click $json_input
    sleep 0.5
    echo "  paste 5.7 MB JSON: $(pauses 4000 xdotool key ctrl+v)"
    unserve
    sleep 1
    echo "  format it: $(pauses 4000 click $json_format)"
    sleep 1
    click $url_card
    sleep 1
    serve "$work/input.query"
    click $url_input
    sleep 0.5
    echo "  paste 1 MB query: $(pauses 4000 xdotool key ctrl+v)"
    unserve
    sleep 1
    echo "  URL encode it: $(pauses 4000 click $url_encode)"
    sleep 1
    xdotool mousemove ${tool_list%,*} ${tool_list#*,}
    for _ in $(seq 1 20); do xdotool click 5; done
    sleep 0.5
    click $hash_card
    sleep 1
    serve "$work/input.text"
    click $hash_input
    sleep 0.5
    echo "  paste 10 MB text: $(pauses 4000 xdotool key ctrl+v)"
    unserve
    sleep 1
    echo "  MD5 of it: $(pauses 4000 click $hash_run)"
    stop
    rm -rf "$work/home$run" "$work/home$run.log"
done

if [[ ${MEMORY:-1} != 0 ]]; then
    # The large root alone: the big notes are taken out of the copy.
    rm -rf "$template/data/notes/长笔记.note"* "$template/data/notes/大笔记.note"* "$template/data/notes/外来笔记.note"*
    start "$work/homem"
    echo "memory (load $(load)): overview $(rss) MiB"
    for page in boards:$rail_boards notes:$rail_notes schedule:$rail_schedule navigator:$rail_navigator \
        tools:$rail_tools passwords:$rail_passwords settings:$rail_settings; do
        click ${page#*:}
        sleep 4
        echo "  after $(echo $page | cut -d: -f1): $(rss) MiB"
    done
    click $rail_notes
    sleep 2
    click $search_field
    sleep 2
    xdotool type --delay 300 "re"
    sleep 2
    xdotool key BackSpace BackSpace
    xdotool type --delay 300 "12"
    sleep 2
    xdotool key BackSpace BackSpace
    sleep 1
    echo "  searched: $(rss) MiB"
    click $note_middle
    sleep 1
    xdotool type --delay 100 "typed words"
    sleep 3
    echo "  typed in a note: $(rss) MiB"
    click $rail_boards
    sleep 2
    click $rail_schedule
    sleep 2
    click $rail_overview
    sleep 60
    echo "  a minute later on the overview: $(rss) MiB"
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep 180
    echo "  three minutes more: $(rss) MiB; CPU over them $(awk -v b="$before" '{printf "%.2f", ($14 + $15 - b) / 180}' "/proc/$pid/stat") % (load $(load))"
    stop
fi
rm -rf "$work"
