#!/bin/bash
# Whole-process opens of the same KDBX files by bench_kdbx and by keepassxc-cli ls, run in turns
# on two pinned cores so that both see the same load; prints min / median / max of each program,
# the ratio of the medians and the load.
#
#   bench/kdbx_whole_process.sh BUILD/bench/bench_kdbx [RUNS] [CORES]
#
# RUNS defaults to 15 and CORES to 0,1. With BEFORE=path/to/an/older/bench_kdbx that program
# takes its turn in each round as well, for before/after figures from the same minutes.
# Cases: the vault's own KDF (Argon2d, 1 MiB), our AES-KDF file (14.3 M rounds), the same file
# with 1,000 rounds (the open without its key derivation: everything else each program does),
# the same content saved by KeePassXC itself, and the store's full unlock (master-password check
# and the open of the vault file) against ls on that vault file.
set -euo pipefail

bench=$(readlink -f "$1")
runs=${2:-15}
cores=${3:-0,1}
before=${BEFORE:+$(readlink -f "$BEFORE")}
password='bench master password'
export QT_QPA_PLATFORM=offscreen

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" --write-fixtures "$dir"

# Milliseconds one run takes (password on standard input); exits on failure.
run() {
    local start end
    start=$(date +%s%N)
    if ! printf '%s\n' "$password" | taskset -c "$cores" "$@" >/dev/null 2>&1; then
        echo "failed: $*" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

measure() {
    local name=$1 mode=$2 self=$3 file=$4
    for _ in $(seq "$runs"); do
        if [ -n "$before" ]; then echo "before $(run "$before" "$mode" "$self")"; fi
        echo "ours $(run "$bench" "$mode" "$self")"
        echo "keepassxc $(run keepassxc-cli ls -q "$file")"
    done | python3 -c '
import sys, statistics
runs = {}
for line in sys.stdin:
    who, us = line.split()
    runs.setdefault(who, []).append(int(us) / 1000)
m = {who: statistics.median(v) for who, v in runs.items()}
text = "  ".join(f"{who} {min(runs[who]):.1f} / {m[who]:.1f} / {max(runs[who]):.1f} ms" for who in ("before", "ours", "keepassxc") if who in m)
ratios = " ".join(f"{who}/keepassxc {m[who] / m['"'keepassxc'"']:.3f}" for who in ("before", "ours") if who in m)
print(f"{sys.argv[1]:<26} {text}  {ratios}  ({len(runs['"'ours'"'])} runs each)")' "$name"
}

echo "cores $cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "vault KDF open" --open-once "$dir/bench.kdbx" "$dir/bench.kdbx"
measure "AES-KDF open (ours)" --open-once "$dir/bench-aes.kdbx" "$dir/bench-aes.kdbx"
measure "AES-KDF, 1,000 rounds" --open-once "$dir/bench-aes-1000.kdbx" "$dir/bench-aes-1000.kdbx"
if [ -f "$dir/keepassxc-aes.kdbx" ]; then
    measure "AES-KDF open (KeePassXC)" --open-once "$dir/keepassxc-aes.kdbx" "$dir/keepassxc-aes.kdbx"
fi
measure "unlock" --unlock-once "$dir/root" "$dir/bench.kdbx"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
