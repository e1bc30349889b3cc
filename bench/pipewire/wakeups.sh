#!/usr/bin/env bash
# How often Korbelin's real-time thread is woken per graph cycle, against a
# real-time pw-loopback in the same graph: strace counts epoll_wait and write
# calls of each process's data-loop thread (the one running SCHED_FIFO) and
# of the whole process for SECONDS at buffer BUFFER, in ROUNDS interleaved
# rounds, with no MIDI controller linked and with one (pw-mididump on
# Korbelin's MIDI output, which rides on the engine node while it runs). Also the CPU time each process takes, untraced.
#
# Usage: bench/pipewire/wakeups.sh [BUILD-DIR] [SECONDS] [BUFFER] [ROUNDS]
#   defaults: build/default, 5 s, 128, 3. Starts its own private session
#   (scripts/pipewire-session) unless it already runs in one. Logs go to
#   $KORBELIN_BENCH_LOGS (default /tmp/korbelin-wakeups).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${1:-build/default}
seconds=${2:-5}
buffer=${3:-128}
rounds=${4:-3}
logs=${KORBELIN_BENCH_LOGS:-/tmp/korbelin-wakeups}
if [[ -z ${KORBELIN_PIPEWIRE_SESSION:-} ]]; then
    exec scripts/pipewire-session run "$root/bench/pipewire/wakeups.sh" "$build" "$seconds" \
        "$buffer" "$rounds"
fi
bin=$build/bin
mkdir -p "$logs"
export KORBELIN_AUDIO=pipewire QT_QPA_PLATFORM=offscreen

# shellcheck source=bench/pipewire/bench_lib.sh
source "$root/bench/pipewire/bench_lib.sh"

rt_thread() {
    local tid
    for tid in $(ps -L -o tid= -p "$1"); do
        chrt -p "$tid" 2>/dev/null | grep -q 'SCHED_FIFO\|SCHED_RR' && { echo "$tid"; return; }
    done
    echo "$1" # no real-time thread: the whole process stands in
}
# "<epoll_wait> <write>" calls in strace's log, of thread TID or of all.
calls() {
    awk -v tid="$2" '(tid == "" || $1 == tid) && $2 ~ /^epoll_wait\(/ {++e}
        (tid == "" || $1 == tid) && $2 ~ /^write\(/ {++w} END {print e + 0, w + 0}' "$1"
}
# Nanoseconds all of a process's threads have run so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f", t}'; }

pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null
pw-metadata -n settings 0 clock.force-quantum "$buffer" >/dev/null
"$bin/korbelin" --headless >"$logs/korbelin.log" 2>&1 &
korbelin=$!
pids+=("$korbelin")
wait_for "$bin/korbelinctl" status
"$bin/korbelinctl" buffer "$buffer"
wait_for sh -c "'$bin/korbelinctl' status | grep -q '$buffer minta'"
PIPEWIRE_CONFIG_NAME=client-rt.conf pw-loopback -n korbelin_bench_loop \
    --capture-props='media.class=Audio/Sink node.name=korbelin_bench_loop_in priority.session=1' \
    --playback-props='media.class=Audio/Source node.name=korbelin_bench_loop_out node.autoconnect=false priority.session=1' \
    >"$logs/pw-loopback.log" 2>&1 &
loopback=$!
pids+=("$loopback")
wait_for sh -c 'pw-link -i | grep -q "^korbelin_bench_loop_in:playback_FR"'
midi_out() { pw-link -o | grep -m1 -E '^hu\.korbelin\.engine\.[^:]*:midi_out$'; }
wait_for midi_out
# The loopback carries a signal as Korbelin does: the test microphone.
for side in FL FR; do pw-link "korbelin_test_mic:capture_$side" "korbelin_bench_loop_in:playback_$side"; done
sleep 1

hz=$(awk -v b="$buffer" 'BEGIN {print 48000 / b}')
measure() { # label pid
    local tid t0 t1 e w et wt
    tid=$(rt_thread "$2")
    t0=$(cpu_ns "$2")
    sleep "$seconds" # untraced: strace slows what it watches
    t1=$(cpu_ns "$2")
    timeout -s INT "$seconds" strace -f -q -e trace=epoll_wait,write -o "$logs/$1.txt" \
        -p "$2" || true
    read -r e w < <(calls "$logs/$1.txt" "$tid")
    read -r et wt < <(calls "$logs/$1.txt" "")
    awk -v l="$1" -v e="$e" -v w="$w" -v et="$et" -v wt="$wt" -v s="$seconds" -v hz="$hz" \
        -v cpu=$((t1 - t0)) 'BEGIN {
            printf "%-22s rt thread: %5d epoll_wait %5d write (%.2f wake-ups/cycle); process: %5d epoll_wait %5d write; cpu %.2f %%\n",
                l, e, w, e / (s * hz), et, wt, 100 * cpu / 1e9 / s
        }'
}

for r in $(seq "$rounds"); do
    echo "round $r"
    measure korbelin "$korbelin"
    measure pw-loopback "$loopback"
    pw-mididump >"$logs/mididump.log" 2>&1 &
    dump=$!
    pids+=("$dump")
    wait_for sh -c 'pw-link -i | grep -q "^midi-dump:input"'
    pw-link "$(midi_out)" midi-dump:input
    sleep 0.5
    measure "korbelin+controller" "$korbelin"
    kill "$dump"
    wait "$dump" 2>/dev/null || true
    sleep 0.5
done
echo "graph cycles per second: $hz"
