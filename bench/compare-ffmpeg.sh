#!/bin/bash
# Whole process against the peer a user would otherwise run: `kelvara info`
# and ffmpeg's DHAV demuxer copying every packet to nowhere, on the same
# generated DHAV recording, timed side by side in one run.
#   bench/compare-ffmpeg.sh [BUILD_DIR] [MEBIBYTES]
# BUILD_DIR is a build of the bench preset (default build/bench); the file is
# generated into a temporary folder and removed afterwards.
set -euo pipefail

build=${1:-build/bench}
mebibytes=${2:-300}
kelvara=$build/bin/kelvara
writer=$build/bin/kelvara_bench_stream
for tool in "$kelvara" "$writer"; do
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
printf 'kelvara is %.1f times as fast (target: at least 5)\n' "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r >= 5) }'
