#!/usr/bin/env bash
# Makes the small AVI files the tests cut, from ffmpeg's synthetic sources
# (a test pattern and a sine tone), and copies of some of them whose stream
# headers carry the handler codes the probe names codecs by. The tests need
# only the files this writes, not ffmpeg.
#
#   scripts/make-avi-fixtures.sh [output folder]   (default: tests/fixtures/avi)
set -euo pipefail

out=${1:-"$(dirname "$0")/../tests/fixtures/avi"}
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Sources: video for `seconds` at `rate` frames per second; the tone at 8 kHz
# cut into 401-sample packets, so that the audio chunks are odd-sized and
# followed by a pad byte like about half of the video chunks.
video() { echo -f lavfi -i "testsrc=size=$1:rate=$2:duration=$3"; }
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$1"; }
chop_audio=(-af asetnsamples=n=401:p=0 -ac 1 -ar 8000)
x264=(-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p)
x265=(-c:v libx265 -preset ultrafast -g 12 -pix_fmt yuv420p -x265-params log-level=none)

# shellcheck disable=SC2046
ff $(video 176x144 25 1) -map 0:v "${x264[@]}" h264-176x144-25fps.avi
# shellcheck disable=SC2046
ff $(video 176x144 25 2) $(tone 2) -map 0:v -map 1:a "${x264[@]}" -c:a pcm_mulaw "${chop_audio[@]}" \
    h264-176x144-25fps-mulaw.avi
# shellcheck disable=SC2046
ff $(video 320x240 15 1) $(tone 1) -map 0:v -map 1:a "${x265[@]}" -c:a pcm_alaw "${chop_audio[@]}" \
    hevc-320x240-15fps-alaw.avi

# Overwrites the four-byte handler code behind the first stream header of the
# given type ("vids" or "auds").
patch_handler() {
    local file=$1 type=$2 code=$3 at
    at=$(grep -obUa "$type" "$file" | head -n 1 | cut -d: -f1)
    printf '%s' "$code" | dd of="$file" bs=1 seek=$((at + 4)) conv=notrunc status=none
}

# ffmpeg names the H.265 stream's handler 0 and the G.711 streams' handler 1.
cp h264-176x144-25fps-mulaw.avi h264-176x144-25fps-mulaw-G711.avi
patch_handler h264-176x144-25fps-mulaw-G711.avi auds G711
cp hevc-320x240-15fps-alaw.avi hevc-320x240-15fps-alaw-HEVC-G711.avi
patch_handler hevc-320x240-15fps-alaw-HEVC-G711.avi vids HEVC
patch_handler hevc-320x240-15fps-alaw-HEVC-G711.avi auds G711
cp hevc-320x240-15fps-alaw.avi hevc-320x240-15fps-alaw-hev1.avi
patch_handler hevc-320x240-15fps-alaw-hev1.avi vids hev1
cp h264-176x144-25fps.avi h264-176x144-25fps-lowercase.avi
patch_handler h264-176x144-25fps-lowercase.avi vids h264

ls -l "$PWD"
