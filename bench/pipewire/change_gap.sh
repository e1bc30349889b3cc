#!/usr/bin/env bash
# What a change of another strip costs a strip that did not change: the
# numbered-sample signal (sample_loss_probe.cpp) plays through the virtual
# input strip into B1 while strip 0 (not routed to B1) changes its device or
# channels, the loopback strip its tap (off, or on with
# KORBELIN_BENCH_LOOP=off), or the engine its buffer size or rate, once in
# the middle of each
# measurement, and back after it. The gap is the frames of B1's recording
# that were zeros or skipped (the larger count), less what the player linked
# straight to a recorder lost meanwhile, in milliseconds. Kinds are
# interleaved round by round.
#
# Usage: bench/pipewire/change_gap.sh [BUILD-DIR] [ROUNDS] [BUFFER]
#   defaults: build/default, 3, 128. Starts its own private session
#   (scripts/pipewire-session) unless it already runs in one. Logs go to
#   $KORBELIN_BENCH_LOGS (default /tmp/korbelin-change-gap).
#   KORBELIN_BENCH_LOOP=off turns the loopback strip off first, to compare
#   the engine with and without its tap.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${1:-build/default}
rounds=${2:-3}
buffer=${3:-128}
logs=${KORBELIN_BENCH_LOGS:-/tmp/korbelin-change-gap}
if [[ -z ${KORBELIN_PIPEWIRE_SESSION:-} ]]; then
    exec scripts/pipewire-session run "$root/bench/pipewire/change_gap.sh" "$build" "$rounds" \
        "$buffer"
fi
bin=$build/bin
ctl=$bin/korbelinctl
probe=$build/bench/pipewire/sample_loss_probe
mkdir -p "$logs"
export KORBELIN_AUDIO=pipewire QT_QPA_PLATFORM=offscreen

# shellcheck source=bench/pipewire/bench_lib.sh
source "$root/bench/pipewire/bench_lib.sh"

# A second microphone for strip 0 to change to.
pw-loopback -n korbelin_bench_mic2 \
    --capture-props='media.class=Audio/Sink node.name=korbelin_bench_mic2_feed priority.session=1' \
    --playback-props='media.class=Audio/Source node.name=korbelin_bench_mic2 node.description=Bench-Mic2 priority.session=1' \
    >"$logs/pw-loopback.log" 2>&1 &
pids+=($!)
wait_for sh -c 'pw-link -o | grep -q "^korbelin_bench_mic2:capture_FR"'
"$bin/korbelin" --headless >"$logs/korbelin.log" 2>&1 &
pids+=($!)
wait_for "$ctl" status
wait_for sh -c "'$ctl' devices | grep -q '^korbelin_bench_mic2'"
"$ctl" rate 48000
"$ctl" buffer "$buffer"
for s in 0 5 6; do "$ctl" strip "$s" route B1 off; done
[[ ${KORBELIN_BENCH_LOOP:-} == off ]] && "$ctl" strip 6 loop off
"$ctl" strip 0 device korbelin_test_mic
"$ctl" strip 0 channels 1+2
wait_for sh -c "'$ctl' status | grep -q '$buffer minta'"

# change KIND there|back
change() {
    local there=$([[ $2 == there ]] && echo 1 || echo 0)
    case $1 in
    device) "$ctl" strip 0 device "$([[ $there == 1 ]] && echo korbelin_bench_mic2 || echo korbelin_test_mic)" ;;
    channels) "$ctl" strip 0 channels "$([[ $there == 1 ]] && echo 1 || echo 1+2)" ;;
    buffer) "$ctl" buffer "$([[ $there == 1 ]] && echo $((buffer * 2)) || echo "$buffer")" ;;
    rate) "$ctl" rate "$([[ $there == 1 ]] && echo 44100 || echo 48000)" ;;
    tap)
        local first=$([[ ${KORBELIN_BENCH_LOOP:-} == off ]] && echo 0 || echo 1)
        "$ctl" strip 6 loop "$([[ $((there ^ first)) == 1 ]] && echo system || echo off)"
        ;;
    esac
}
max() { echo $(($1 > $2 ? $1 : $2)); }
value() { sed -n "s/^result $1 .*\\b$2=\\([0-9]*\\).*/\\1/p" "$3"; }

results=()
for r in $(seq "$rounds"); do
    for kind in device channels tap buffer rate; do
        out=$logs/$kind-$r.out
        "$probe" 4 korbelin direct >"$out" 2>"$logs/$kind-$r.log" &
        probe_pid=$!
        pids+=("$probe_pid")
        wait_for grep -q '^ready' "$out"
        for side in FL FR; do
            pw-link "korbelin_bench_player:out_$side" "Korbelin_Input:playback_$side"
            pw-link "Korbelin_B1:capture_$side" "korbelin_bench_rec_korbelin:in_$side"
            pw-link "korbelin_bench_player:out_$side" "korbelin_bench_rec_direct:in_$side"
        done
        wait_for grep -q '^measuring' "$out"
        sleep 1
        change "$kind" there >>"$logs/korbelinctl.log" 2>&1
        wait "$probe_pid"
        change "$kind" back >>"$logs/korbelinctl.log" 2>&1
        sleep 2 # the change back has settled
        # A filled-in gap shows as zeros and, when the path comes back on
        # the player's present frames, as as many skipped numbers as well.
        k=$(max "$(value korbelin silent "$out")" "$(value korbelin lost "$out")")
        d=$(max "$(value direct silent "$out")" "$(value direct lost "$out")")
        q=$(sed -n 's/^result korbelin .*quantum=\([^ ]*\).*/\1/p' "$out")
        results+=("$kind $r $k $d $q")
        echo "round $r $kind: B1 $k frames, direct $d frames, quanta $q;" \
            "$(grep '^result korbelin' "$out" | cut -d' ' -f3-)"
    done
done
echo "Gap on B1 (frames zero or skipped, less the direct path's) per change, ms at 48 kHz:"
printf '%s\n' "${results[@]}" | awk '
    { ms = ($3 - $4) / 48.0; if (ms < 0) ms = 0; v[$1] = v[$1] " " ms }
    END {
        n = split("device channels tap buffer rate", kinds, " ")
        for (i = 1; i <= n; ++i) {
            m = split(substr(v[kinds[i]], 2), x, " ")
            for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b) if (x[b] < x[a]) { t = x[a]; x[a] = x[b]; x[b] = t }
            med = m % 2 ? x[(m + 1) / 2] : (x[m / 2] + x[m / 2 + 1]) / 2
            printf "  %-9s median %6.1f  range %6.1f .. %6.1f  (%d rounds)\n", kinds[i], med, x[1], x[m], m
        }
    }'
