#!/usr/bin/env bash
# Fuzzes the tape player's file reader with libFuzzer (clang-14, ASan) for a
# bounded time, starting from small valid files of every common format.
# Exit status non-zero when the fuzzer finds a crash, leak or hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz-media"
seconds=${KORBELIN_FUZZ_SECONDS:-60}
# A fixed seed makes a run repeatable: what CI found, this finds again.
seed=${KORBELIN_FUZZ_SEED:-1}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKORBELIN_LAYERS="audio;media" -DKORBELIN_FUZZ=ON >/dev/null
cmake --build "$build" --target media_reader_fuzz -j2

# Seeds: a twentieth of a second of tone in each format.
seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds.tmp"
  tone() { ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=0.05" \
             -af "pan=$2" "${@:4}" "$seeds.tmp/$3"; }
  tone 48000 'stereo|c0=c0|c1=c0' s16.wav -c:a pcm_s16le
  tone 44100 'stereo|c0=c0|c1=c0' s24.wav -c:a pcm_s24le
  tone 8000 'mono|c0=c0' mono.wav -c:a pcm_u8
  tone 48000 '5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' surround.wav -c:a pcm_s16le
  tone 44100 'stereo|c0=c0|c1=c0' s24.aiff -c:a pcm_s24be
  tone 48000 'stereo|c0=c0|c1=c0' a.flac -c:a flac
  tone 44100 'stereo|c0=c0|c1=c0' a.mp3 -c:a libmp3lame
  tone 48000 'stereo|c0=c0|c1=c0' a.ogg -c:a libopus
  tone 44100 'stereo|c0=c0|c1=c0' a.m4a -c:a aac
  mv "$seeds.tmp" "$seeds"
fi
corpus="$build/corpus"
mkdir -p "$corpus"

# libFuzzer exits non-zero on a crash, a leak or an input slower than
# -timeout; the failing input is kept under $build/crash-*.
"$build/tests/media/media_reader_fuzz" -max_total_time="$seconds" -seed="$seed" -timeout=20 \
  -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$build/crash-" "$corpus" "$seeds"
