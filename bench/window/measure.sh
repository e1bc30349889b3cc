#!/usr/bin/env bash
# Start-up time of the desktop window (first paint, running engine), idle
# CPU of the open window with the engine running, and its resident memory.
# Usage: bench/window/measure.sh [KORBELIN-BINARY] [RUNS]
# Runs on the offscreen platform with a private home; KORBELIN_AUDIO picks
# the audio system (null unless set; run inside scripts/pipewire-session for
# PipeWire).
set -euo pipefail
bin=${1:-build/release/bin/korbelin}
runs=${2:-5}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
       XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state
export QT_QPA_PLATFORM=offscreen KORBELIN_STARTUP_TRACE=1 KORBELIN_AUDIO=${KORBELIN_AUDIO:-null}
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
# A runtime folder of our own keeps the single-instance lock away from a real
# session, unless the PipeWire socket lives there.
if [[ $KORBELIN_AUDIO == null ]]; then
  export XDG_RUNTIME_DIR=$home/run && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

painted=() engine=()
for ((i = 0; i < runs; i++)); do
  log=$home/run-$i.log
  "$bin" 2>"$log" & pid=$!
  for _ in $(seq 200); do
    grep -q "window painted" "$log" && grep -q "engine running" "$log" && break
    sleep 0.05
  done
  painted+=("$(sed -n 's/.*window painted after \([0-9]*\) ms.*/\1/p' "$log")")
  engine+=("$(sed -n 's/.*engine running after \([0-9]*\) ms.*/\1/p' "$log")")
  if ((i == runs - 1)); then
    sleep 3 # settle
    ticks=$(getconf CLK_TCK)
    cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
    c0=$(cpu); t0=$(date +%s.%N); sleep 10; c1=$(cpu); t1=$(date +%s.%N)
    idle=$(awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v hz="$ticks" \
      'BEGIN {printf "%.1f", (b - a) / hz / (e - s) * 100}')
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
echo "audio system:            $KORBELIN_AUDIO"
echo "first paint (median):    $(printf '%s\n' "${painted[@]}" | median) ms  [${painted[*]}]"
echo "engine running (median): $(printf '%s\n' "${engine[@]}" | median) ms  [${engine[*]}]"
echo "idle CPU, window open:   ${idle}% of one core"
echo "resident memory:         $((rss / 1024)) MiB"
