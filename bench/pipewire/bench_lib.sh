# Shared by the PipeWire benches, sourced inside the private session: waiting
# for a condition, and background clients that are stopped on exit.

wait_for() {
    for _ in $(seq 400); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "gave up waiting for: $*" >&2
    return 1
}

# Add each background client's pid to `pids`; all are stopped on exit.
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
