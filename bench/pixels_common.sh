# What the pixel benches share; sourced by them.

busy=()

# start_busy_loops N WAIT_S: N busy loops, not pinned, for a loaded machine, then WAIT_S seconds
# for the 1-minute load to rise (none when N is 0). stop_busy_loops ends them.
start_busy_loops() {
    local _
    for _ in $(seq 1 "$1"); do
        (while :; do :; done) &
        busy+=($!)
    done
    if [[ $1 -gt 0 ]]; then
        sleep "$2"
    fi
}

stop_busy_loops() {
    kill "${busy[@]}" 2>/dev/null || true
}

# copy_home TEMPLATE HOME: a copy of a bench home whose launcher configuration names the copy's
# data root, so that every run starts from the template's state.
copy_home() {
    cp -a "$1" "$2"
    find "$2" -name launcher.json -not -path "$2/data/*" -exec sed -i "s|$1/data|$2/data|" {} +
}
