#!/usr/bin/env bash
# Lost and repeated samples under CPU load: a numbered-sample signal
# (sample_loss_probe.cpp) through Korbelin (virtual input strip into B1) and,
# in the same graph at the same time, through PipeWire's own pw-loopback,
# with `stress-ng --cpu 2` beside them, at each buffer size. pw-loopback runs
# with client-rt.conf, so that it asks for real-time scheduling as Korbelin
# does; the table's last lines say what each processing thread got.
#
# Two more rows tell where losses come from: the session's test microphone,
# one loopback of the same module inside the PipeWire server, as Korbelin's
# virtual devices are (the part of Korbelin's path that is PipeWire's own);
# and the player linked straight to a recorder, what the graph and the
# measurement lose by themselves.
#
# Usage: bench/pipewire/sample_loss.sh [BUILD-DIR] [SECONDS] [BUFFERS]
#   defaults: build/release, 45 s, "512 128". Builds what it needs, installs
#   stress-ng with apt-get when missing, and starts its own private session
#   (scripts/pipewire-session) unless it already runs in one. Logs go to
#   $KORBELIN_BENCH_LOGS (default /tmp/korbelin-sample-loss). On a machine
#   with more cores, `taskset -c 0,1 bench/pipewire/sample_loss.sh ...` holds
#   the session, the clients and the load to two of them.
#   KORBELIN_BENCH_LOOPBACK_CONF=client.conf runs pw-loopback as it comes,
#   without real-time scheduling. KORBELIN_BENCH_PROFILE=1 runs pw-profiler
#   beside each measurement and adds, per node, how late it woke after being
#   signalled, how long it ran (µs), and in how many cycles it finished
#   after the period or not at all (PipeWire's profiler).
#
# Columns: frames the recorder was handed; frame numbers skipped (lost) and
# heard again (repeated); places where the numbers do not run on by one
# (discontinuities); frames of silence inside the signal (zeros; when they
# stand in for skipped frames, those are also counted as lost); frames that
# carry no number or whose sides disagree (bad: the path is not bit-exact,
# or one side was dropped); the quanta seen; how many frames the player was
# ahead of the recorder (delay; it moves when a path drops or repeats).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${1:-build/release}
seconds=${2:-45}
buffers=${3:-512 128}
logs=${KORBELIN_BENCH_LOGS:-/tmp/korbelin-sample-loss}
loopback_conf=${KORBELIN_BENCH_LOOPBACK_CONF:-client-rt.conf}
profile=${KORBELIN_BENCH_PROFILE:-0}

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake --preset "$(basename "$build")" >/dev/null
fi
cmake --build "$build" --target korbelin korbelinctl sample_loss_probe -j1 >/dev/null
if ! command -v stress-ng >/dev/null; then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get install -y stress-ng >/dev/null
fi
if [[ -z ${KORBELIN_PIPEWIRE_SESSION:-} ]]; then
    exec scripts/pipewire-session run "$root/bench/pipewire/sample_loss.sh" "$build" "$seconds" "$buffers"
fi

bin=$build/bin
probe=$build/bench/pipewire/sample_loss_probe
mkdir -p "$logs"
export KORBELIN_AUDIO=pipewire QT_QPA_PLATFORM=offscreen

# shellcheck source=bench/pipewire/bench_lib.sh
source "$root/bench/pipewire/bench_lib.sh"

# A process's threads by scheduling policy and priority, from chrt, e.g.
# "SCHED_FIFO/88 x1, SCHED_OTHER/0 x2". Only PipeWire's data-loop thread is
# ever raised to real time in these processes.
scheduling() {
    local tid
    for tid in $(ps -L -o tid= -p "$1"); do
        chrt -p "$tid" 2>/dev/null | awk -F': ' 'NR == 1 {p = $2} NR == 2 {print p "/" $2}'
    done | sed 's/|SCHED_RESET_ON_FORK//' | sort | uniq -c | sort -k2 |
        awk '{printf "%s%s x%s", sep, $2, $1; sep = ", "}'
}

pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null

"$bin/korbelin" --headless >"$logs/korbelin.log" 2>&1 &
korbelin=$!
pids+=("$korbelin")
wait_for "$bin/korbelinctl" status
"$bin/korbelinctl" rate 48000
# Only the virtual input strip into B1, at rest: 0 dB, centred, no gate,
# equaliser or compressor. The other strips the defaults send to B1 would
# add what their sources carry (the microphone strip hears the test
# microphone, which the third path uses).
for s in 0 5 6; do "$bin/korbelinctl" strip "$s" route B1 off; done
for p in "gain 0" "pan 0" "gate 0" "comp 0" "low 0" "mid 0" "high 0" "mono off" "mute off"; do
    # shellcheck disable=SC2086
    "$bin/korbelinctl" strip 3 $p
done
"$bin/korbelinctl" bus B1 gain 0
"$bin/korbelinctl" bus B1 mute off
"$bin/korbelinctl" bus B1 mono off

# The same kind of device pair as Korbelin's own: a sink to play into and a
# source to record from, here in pw-loopback's own process.
PIPEWIRE_CONFIG_NAME=$loopback_conf pw-loopback -n korbelin_bench_loop \
    --capture-props='media.class=Audio/Sink node.name=korbelin_bench_loop_in priority.session=1' \
    --playback-props='media.class=Audio/Source node.name=korbelin_bench_loop_out node.autoconnect=false priority.session=1' \
    >"$logs/pw-loopback.log" 2>&1 &
loopback=$!
pids+=("$loopback")
wait_for sh -c 'pw-link -i | grep -q "^korbelin_bench_loop_in:playback_FR"'
wait_for sh -c 'pw-link -o | grep -q "^korbelin_bench_loop_out:capture_FR"'
wait_for sh -c 'pw-link -i | grep -q "^Korbelin_Input:playback_FR"'

# pw-profiler's log: per cycle 4 driver columns (signal interval, cycle
# time, delay, period), then 8 per follower in the order it announced them
# (id, signalled, awake, finished, wake-up delay, run time, status, 0).
profile_summary() {
    awk -F'\t' -v names="$2" '
        BEGIN {
            while ((getline line < names) > 0)
                if (match(line, /^logging follower [0-9]+ \("[^"]*"\)/)) {
                    sub(/^logging follower [0-9]+ \("/, "", line); sub(/"\).*/, "", line)
                    name[++n] = line
                }
        }
        {
            ++cycles; period = $4; if ($2 > period) ++overrun
            for (i = 1; i <= n; ++i) {
                b = 4 + (i - 1) * 8
                if ($(b + 1) ~ /^ *$/) continue
                ++seen[i]; wake[i] += $(b + 5); run[i] += $(b + 6)
                if ($(b + 5) > wmax[i]) wmax[i] = $(b + 5)
                if ($(b + 6) > rmax[i]) rmax[i] = $(b + 6)
                if ($(b + 4) > period || $(b + 7) != 3) ++late[i]
            }
        }
        END {
            printf "    %d cycles, driver cycle longer than the period in %d\n", cycles, overrun
            printf "    %-32s %7s %9s %9s %9s %9s %6s\n", "node", "cycles", "wake avg", "wake max",
                "run avg", "run max", "late"
            for (i = 1; i <= n; ++i)
                if (seen[i])
                    printf "    %-32s %7d %9.0f %9d %9.0f %9d %6d\n", substr(name[i], 1, 32), seen[i],
                        wake[i] / seen[i], wmax[i], run[i] / seen[i], rmax[i], late[i] + 0
        }' "$1"
}

daemon=$(awk '$2 == "pipewire" {print $1}' "$KORBELIN_PIPEWIRE_SESSION/pids")
rows=()
sched=()
profiles=()
for n in $buffers; do
    pw-metadata -n settings 0 clock.force-quantum "$n" >/dev/null
    "$bin/korbelinctl" buffer "$n"
    wait_for sh -c "'$bin/korbelinctl' status | grep -q '$n minta'"

    out=$logs/probe-$n.out
    "$probe" "$seconds" korbelin loopback server direct >"$out" 2>"$logs/probe-$n.log" &
    probe_pid=$!
    pids+=("$probe_pid")
    wait_for grep -q '^ready' "$out"
    for side in FL FR; do
        pw-link "korbelin_bench_player:out_$side" "Korbelin_Input:playback_$side"
        pw-link "korbelin_bench_player:out_$side" "korbelin_bench_loop_in:playback_$side"
        pw-link "Korbelin_B1:capture_$side" "korbelin_bench_rec_korbelin:in_$side"
        pw-link "korbelin_bench_loop_out:capture_$side" "korbelin_bench_rec_loopback:in_$side"
        pw-link "korbelin_bench_player:out_$side" "korbelin_test_mic_feed:playback_$side"
        pw-link "korbelin_test_mic:capture_$side" "korbelin_bench_rec_server:in_$side"
        pw-link "korbelin_bench_player:out_$side" "korbelin_bench_rec_direct:in_$side"
    done

    load=$(cut -d' ' -f1-3 /proc/loadavg)
    stress-ng --cpu 2 --timeout $((seconds + 60))s >"$logs/stress-$n.log" 2>&1 &
    stress=$!
    pids+=("$stress")
    wait_for grep -q '^measuring' "$out"
    if [[ $profile == 1 ]]; then
        (cd "$logs" && exec pw-profiler -o "profiler-$n.log" >"profiler-$n.out" 2>&1) &
        profiler=$!
        pids+=("$profiler")
    fi
    sleep 2 # well inside the measurement, and under load
    sched+=("buffer $n, load average before stress-ng: $load"
        "  korbelin:    $(scheduling "$korbelin")"
        "  pw-loopback: $(scheduling "$loopback")"
        "  probe:       $(scheduling "$probe_pid")"
        "  pipewire:    $(scheduling "$daemon")")
    pw-dump >"$logs/pw-dump-$n.json"
    status=0
    wait "$probe_pid" || status=$?
    if [[ $profile == 1 ]]; then
        kill -INT "$profiler" 2>/dev/null || true
        wait "$profiler" 2>/dev/null || true
        profiles+=("buffer $n:" "$(profile_summary "$logs/profiler-$n.log" "$logs/profiler-$n.out")")
    fi
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
    [[ $status -eq 0 ]] || { echo "sample_loss_probe failed at $n; see $logs" >&2; exit 1; }
    while read -r _ name rest; do
        rows+=("$n $name $rest")
    done < <(grep '^result' "$out")
    rows+=("$n player $(grep '^player' "$out" | cut -d' ' -f2-)")
done

echo "Numbered samples, ${seconds} s per buffer, 48 kHz, stress-ng --cpu 2 beside ($(nproc) cores)"
printf '%s\n' "${rows[@]}" | awk '
    function v(key,   i, kv) {
        for (i = 3; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) return kv[2] }
        return "-"
    }
    BEGIN {
        printf "%-6s  %-15s  %9s  %6s  %8s  %15s  %7s  %5s  %8s  %s\n", "buffer", "path",
            "received", "lost", "repeated", "discontinuities", "zeros", "bad", "quantum", "delay"
    }
    $2 == "player" {
        printf "%-6s  %-15s  player cycles without a buffer: %s frames\n", $1, "", v("missing")
        next
    }
    {
        path = $2 == "korbelin" ? "Korbelin B1" : $2 == "loopback" ? "pw-loopback" : \
            $2 == "server" ? "server loopback" : $2
        printf "%-6s  %-15s  %9s  %6s  %8s  %15s  %7s  %5s  %8s  %s\n", $1, path, v("received"),
            v("lost"), v("repeated"), v("discontinuities"), v("silent"), v("bad"), v("quantum"),
            v("delay")
    }'
echo "Threads by scheduling policy/priority (chrt -p), 2 s into each measurement:"
printf '  %s\n' "${sched[@]}"
if [[ $profile == 1 ]]; then
    echo "PipeWire's profiler while measuring (µs after the cycle's start):"
    printf '  %s\n' "${profiles[@]}"
fi
