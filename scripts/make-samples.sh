#!/usr/bin/env bash
# Makes the sample streams in samples/ from ffmpeg's synthetic sources: eight
# seconds of the test pattern as H.264 (352x288, 25 frames per second, a key
# frame every 25 frames, no B frames, an access unit delimiter before every
# frame) and a 440 Hz tone as G.711 A-law at 8 kHz. Our muxer wraps them into
# DHAV, JFAV and both start-code variants; ffmpeg writes the AVI file itself.
# The tests read only the files this writes, never ffmpeg.
#
#   scripts/make-samples.sh [build folder]   (default: build/native)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
if [ ! -x "$build/bin/kelvara_samplemux" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target kelvara_samplemux >/dev/null
fi
mux=$build/bin/kelvara_samplemux

out=samples
mkdir -p "$out/source"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i testsrc=size=352x288:rate=25:duration=8 -c:v libx264 -preset veryfast -threads 1 \
   -crf 16 -g 25 -bf 0 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert -f h264 "$out/source/testsrc.h264"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=8 -c:a pcm_alaw -f alaw "$out/source/sine.alaw"

"$mux" dhav "$out/source/testsrc.h264" "$out/source/sine.alaw" "$out/camera.dav"
"$mux" jfav "$out/source/testsrc.h264" "$out/source/sine.alaw" "$out/camera-jfav.dav"
"$mux" startcode0 "$out/source/testsrc.h264" "$out/source/sine.alaw" "$out/startcode-v0.bin"
"$mux" startcode1 "$out/source/testsrc.h264" "$out/source/sine.alaw" "$out/startcode-v1.bin"

# The AVI export: the same video, the tone in 320-sample chunks, and "G711"
# as the audio stream's handler code (ffmpeg writes 1 there), as recorders do.
ff -f h264 -r 25 -i "$out/source/testsrc.h264" -f alaw -ar 8000 -ac 1 -i "$out/source/sine.alaw" \
   -map 0:v -map 1:a -c:v copy -c:a pcm_alaw -af asetnsamples=n=320:p=0 -f avi "$out/camera.avi"
at=$(grep -obUa auds "$out/camera.avi" | head -n 1 | cut -d: -f1)
printf 'G711' | dd of="$out/camera.avi" bs=1 seek=$((at + 4)) conv=notrunc status=none

ls -l "$out" "$out/source"
