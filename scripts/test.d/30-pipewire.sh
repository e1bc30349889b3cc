#!/usr/bin/env bash
# The PipeWire backend's tests (label "pipewire") in a private headless
# session, started here and stopped whatever happens. Uses build/default,
# which scripts/test has built. A machine without PipeWire skips this stage.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/default"

for tool in pipewire wireplumber dbus-daemon pw-play pw-record pw-loopback pw-dump ffmpeg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "30-pipewire: $tool is missing; skipping the PipeWire tests" >&2
        # Under CI a missing tool is an installation fault, not a reason to pass.
        [ "${CI:-}" = true ] && exit 1
        exit 0
    fi
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "30-pipewire: $build is not built" >&2; exit 1; }

# The session installs the driver bundle this build assembled, when it did.
bundle=$(sed -n 's/^KORBELIN_DRIVER_BUNDLE:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [ -n "$bundle" ] && [ -d "$bundle" ]; then
    export KORBELIN_DRIVER_BUNDLE="$bundle"
fi
# Whether the session's server and Korbelin's engine get real-time threads:
# without them audio drops on a busy machine, and the signal tests say so.
report_realtime() {
    local pid policy
    pid=$(pgrep -n -x pipewire) || true
    policy=none
    if [ -n "$pid" ] && command -v chrt >/dev/null 2>&1; then
        for task in /proc/"$pid"/task/*; do
            chrt -p "${task##*/}" 2>/dev/null | grep -q 'SCHED_FIFO\|SCHED_RR' && policy=real-time
        done
    fi
    echo "30-pipewire: the session's server has ${policy} threads; Korbelin's engine is checked by PipeWireEngineTest.ReportedRateAndBufferAreWhatTheGraphRuns" >&2
}
export -f report_realtime
# One at a time: the tests share the session, and one restarts its server.
"$root/scripts/pipewire-session" run bash -c \
    'report_realtime; exec ctest --test-dir "$0" -L pipewire -j1 --output-on-failure' "$build"
status=$?
# Where applications are sent must outlive their streams, which takes a
# session that remembers them as a desktop's does; the others forget.
KORBELIN_SESSION_REMEMBERS_STREAMS=1 "$root/scripts/pipewire-session" run \
    ctest --test-dir "$build" -L pipewire -R 'NextStreamPlaysWhereItWasSent' -j1 \
    --output-on-failure --no-tests=error || status=1
exit "$status"
