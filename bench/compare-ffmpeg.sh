#!/bin/bash
# Whole process against the peer a user would otherwise run, timed side by
# side in one run: `kelvara info` and ffmpeg's DHAV demuxer copying every
# packet to nowhere, on the same generated DHAV recording; then `kelvara
# convert` and ffmpeg writing the same container from a DHAV recording of real
# H.264 video (the converter reads the parameter sets and picture size), with
# the peak resident set of each.
#   bench/compare-ffmpeg.sh [BUILD_DIR] [MEBIBYTES]
# BUILD_DIR is a build of the bench preset (default build/bench); the file is
# generated into a temporary folder and removed afterwards.
set -euo pipefail

build=${1:-build/bench}
mebibytes=${2:-300}
kelvara=$build/bin/kelvara
writer=$build/bin/kelvara_bench_stream
mux=$build/bin/kelvara_samplemux
for tool in "$kelvara" "$writer" "$mux"; do
    [ -x "$tool" ] || { echo "missing $tool: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed; nothing to compare" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/camera.dav
"$writer" dhav "$mebibytes" "$file"
cat "$file" >/dev/null  # into the page cache

# Best of three for each, alternating, so both see the same machine.
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
best_k=999999 best_f=999999
for round in 1 2 3; do
    k=$(seconds "$kelvara" info "$file")
    f=$(seconds ffmpeg -v error -f dhav -i "$file" -map 0 -c copy -f null -)
    best_k=$(echo "if ($k < $best_k) $k else $best_k" | bc -l)
    best_f=$(echo "if ($f < $best_f) $f else $best_f" | bc -l)
done
"$kelvara" info "$file" | head -5
ratio=$(echo "$best_f / $best_k" | bc -l)
printf 'kelvara info      %8.3f s  %8.0f MB/s\n' "$best_k" "$(echo "$(stat -c %s "$file") / $best_k / 1000000" | bc -l)"
printf 'ffmpeg -c copy    %8.3f s  %8.0f MB/s\n' "$best_f" "$(echo "$(stat -c %s "$file") / $best_f / 1000000" | bc -l)"
printf 'kelvara is %.1f times as fast (target: at least 6)\n' "$ratio"

# Conversion. About a MiB of 640x360 H.264 per second at 25 frames per second
# (a key frame every 50, noise so that the encoder spends its bits) and a tone
# as G.711 A-law, muxed into DHAV by our sample muxer.
real=$work/real.dav
ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$mebibytes" -vf noise=alls=20:allf=t \
    -c:v libx264 -preset ultrafast -b:v 8M -g 50 -bf 0 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert \
    -f h264 "$work/video.h264"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$mebibytes" -c:a pcm_alaw -f alaw \
    "$work/tone.alaw"
"$mux" dhav "$work/video.h264" "$work/tone.alaw" "$real"
rm -f "$work/video.h264" "$work/tone.alaw"
cat "$real" >/dev/null
# Best of three wall-clock times and the largest peak resident set, in KiB.
measure() {
    local best=999999 rss=0 t0 t1 t kib
    for round in 1 2 3; do
        rm -f "$work"/out.*
        t0=$(date +%s.%N)
        /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        best=$(echo "if ($t < $best) $t else $best" | bc -l)
        kib=$(cat "$work/rss")
        [ "$kib" -gt "$rss" ] && rss=$kib
    done
    echo "$best $rss"
}
size=$(stat -c %s "$real")
echo "convert: $(du -m "$real" | cut -f1) MiB DHAV, $("$kelvara" info "$real" | grep records)"
converts_ok=1
report() {  # label, kelvara's "seconds rss", ffmpeg's "seconds rss"
    local k=($2) f=($3)
    printf '%-34s %8.3f s  %6.0f MB/s  peak RSS %4d MiB\n' "kelvara convert $1" "${k[0]}" \
        "$(echo "$size / ${k[0]} / 1000000" | bc -l)" "$((k[1] / 1024))"
    printf '%-34s %8.3f s  %6.0f MB/s  peak RSS %4d MiB\n' "ffmpeg $1" "${f[0]}" \
        "$(echo "$size / ${f[0]} / 1000000" | bc -l)" "$((f[1] / 1024))"
    printf 'kelvara is %.2f times as fast (target: at least 1); peak RSS %s 64 MiB\n' \
        "$(echo "${f[0]} / ${k[0]}" | bc -l)" "$([ "${k[1]}" -lt 65536 ] && echo under || echo OVER)"
    awk -v k="${k[0]}" -v f="${f[0]}" 'BEGIN { exit !(k <= f) }' || converts_ok=0
}
# MP4 does not hold G.711: both turn the audio into AAC and copy the video.
report "to MP4 (audio to AAC)" "$(measure "$kelvara" convert --no-progress "$real" "$work/out.mp4")" \
    "$(measure ffmpeg -v error -f dhav -i "$real" -map 0 -c:v copy -c:a aac "$work/out.mp4")"
report "to Matroska (-c copy)" "$(measure "$kelvara" convert --no-progress "$real" "$work/out.mkv")" \
    "$(measure ffmpeg -v error -f dhav -i "$real" -map 0 -c copy "$work/out.mkv")"

awk -v r="$ratio" 'BEGIN { exit !(r >= 5) }' && [ "$converts_ok" = 1 ]
