#!/usr/bin/env bash
# CPU of the whole Korbelin process on PipeWire at 48 kHz / 128 frames with
# all seven strips at work (gate, compressor, three-band equaliser, every
# strip into four buses), against PipeWire's own pw-loopback carrying two
# channels from the default source to the default sink in the same graph.
# Usage: scripts/pipewire-session run bench/engine/pipewire_cpu.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-20}
bin=$build/bin
[[ -n ${KORBELIN_PIPEWIRE_SESSION:-} ]] || { echo "run me inside scripts/pipewire-session run" >&2; exit 2; }

export KORBELIN_AUDIO=pipewire QT_QPA_PLATFORM=offscreen
pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null
pw-metadata -n settings 0 clock.force-quantum 128 >/dev/null

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Per cent of one core that process $1 used over $seconds.
measure() {
    local c0 c1 t0 t1
    c0=$(cpu "$1"); t0=$(date +%s.%N); sleep "$seconds"; c1=$(cpu "$1"); t1=$(date +%s.%N)
    awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v hz="$ticks" \
        'BEGIN {printf "%.2f", (b - a) / hz / (e - s) * 100}'
}
wait_for() {
    for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "gave up waiting for: $*" >&2; return 1
}

# Korbelin once on the path its processor runs best, once on the portable one.
run_korbelin() {
    KORBELIN_ENGINE_ISA=$1 "$bin/korbelin" --headless >"$KORBELIN_PIPEWIRE_SESSION/korbelin-cpu.log" 2>&1 &
    pid=$!
    trap 'kill $pid 2>/dev/null || true' EXIT
    wait_for "$bin/korbelinctl" status
    "$bin/korbelinctl" rate 48000
    "$bin/korbelinctl" buffer 128
    for s in 0 1 2 3 4 5 6; do
        for p in "gate 3" "comp 5" "low 6" "mid -3" "high 4" "pan 0.3"; do
            # shellcheck disable=SC2086
            "$bin/korbelinctl" strip $s $p
        done
        for b in A1 A2 B1 B2; do "$bin/korbelinctl" strip $s route $b on; done
    done
    wait_for sh -c "'$bin/korbelinctl' status | grep -q '128 minta'"
    sleep 3 # let the graph settle
    measure "$pid"
    "$bin/korbelinctl" status | head -1 >"$KORBELIN_PIPEWIRE_SESSION/korbelin-status"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    trap - EXIT
}
best=$(run_korbelin "")
portable=$(run_korbelin portable)
path=$(cat "$KORBELIN_PIPEWIRE_SESSION/korbelin-status")

pw-loopback >"$KORBELIN_PIPEWIRE_SESSION/loopback-cpu.log" 2>&1 & lpid=$!
trap 'kill $lpid 2>/dev/null || true' EXIT
sleep 3
loopback=$(measure "$lpid")
kill "$lpid"; wait "$lpid" 2>/dev/null || true

echo "korbelin status:                          $path"
echo "korbelin --headless, 7 strips, best path: $best% of one core"
echo "korbelin --headless, 7 strips, portable:  $portable% of one core"
echo "pw-loopback, 2 channels:                  $loopback% of one core"
