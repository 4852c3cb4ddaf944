#!/bin/bash
# Joining a day of hourly exports against converting each hour alone, in one
# run: COUNT consecutive DHAV recordings of MINUTES each (made from the DHAV
# sample's real H.264 by bench/make-hourly-parts.py) are converted to Matroska
# one by one, then joined into one file named in reverse order; the ratio of
# the wall-clock times and the largest peak resident set of each. Then the
# cost of the input's digest: `kelvara info --hash` against `kelvara info` and
# sha256sum on one part.
#   bench/join-bench.sh [BUILD_DIR] [COUNT] [MINUTES]
# BUILD_DIR is any build with the converter (default build/native).
set -euo pipefail

build=${1:-build/native}
count=${2:-24}
minutes=${3:-60}
kelvara=$build/bin/kelvara
[ -x "$kelvara" ] || { echo "missing $kelvara: cmake --preset native && cmake --build --preset native" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make-hourly-parts.py" "$count" "$minutes" "$work/parts"
cat "$work"/parts/*.dav >/dev/null  # into the page cache
parts=("$work"/parts/*.dav)
echo "inputs: ${#parts[@]} files of $minutes min, $(du -cm "${parts[@]}" | tail -1 | cut -f1) MiB in all"

# Wall-clock seconds, peak resident set (KiB) and processor seconds (user
# and system) of one command: on a machine that others share, the processor
# time is the steadier figure.
run() {
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o "$work/rss" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    t1=$(date +%s.%N)
    local m=($(cat "$work/rss"))
    echo "$(echo "$t1 - $t0" | bc -l) ${m[0]} $(echo "${m[1]} + ${m[2]}" | bc -l)"
}

alone=0 alone_rss=0 alone_cpu=0
for part in "${parts[@]}"; do
    r=($(run "$kelvara" convert --no-progress "$part" "$work/alone.mkv" --force))
    alone=$(echo "$alone + ${r[0]}" | bc -l)
    alone_cpu=$(echo "$alone_cpu + ${r[2]}" | bc -l)
    [ "${r[1]}" -gt "$alone_rss" ] && alone_rss=${r[1]}
done
reversed=()
for ((i = ${#parts[@]} - 1; i >= 0; i--)); do reversed+=("${parts[i]}"); done
j=($(run "$kelvara" convert --no-progress "${reversed[@]}" "$work/joined.mkv" --force))
printf 'each alone   %8.3f s in all (%7.3f s processor)  peak RSS %4d MiB\n' "$alone" "$alone_cpu" \
    "$((alone_rss / 1024))"
printf 'joined       %8.3f s        (%7.3f s processor)  peak RSS %4d MiB  (%s)\n' "${j[0]}" "${j[2]}" \
    "$((j[1] / 1024))" "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/joined.mkv") s"
printf 'joined / alone %.3f, processor %.3f (target: at most 1); peak RSS %s 128 MiB\n' \
    "$(echo "${j[0]} / $alone" | bc -l)" "$(echo "${j[2]} / $alone_cpu" | bc -l)" \
    "$([ "${j[1]}" -lt $((128 * 1024)) ] && echo under || echo OVER)"
rm -f "$work/alone.mkv" "$work/joined.mkv"

# The digest beside the reading, best of three each, alternating.
one=${parts[0]}
best_i=999 best_h=999 best_s=999
for round in 1 2 3; do
    i=($(run "$kelvara" info --no-progress "$one"))
    h=($(run "$kelvara" info --no-progress --hash "$one"))
    s=($(run sha256sum "$one"))
    best_i=$(echo "if (${i[0]} < $best_i) ${i[0]} else $best_i" | bc -l)
    best_h=$(echo "if (${h[0]} < $best_h) ${h[0]} else $best_h" | bc -l)
    best_s=$(echo "if (${s[0]} < $best_s) ${s[0]} else $best_s" | bc -l)
done
size=$(stat -c %s "$one")
for line in "kelvara info:$best_i" "kelvara info --hash:$best_h" "sha256sum:$best_s"; do
    printf '%-20s %8.3f s  %7.0f MB/s\n' "${line%%:*}" "${line##*:}" "$(echo "$size / ${line##*:} / 1000000" | bc -l)"
done
printf 'info --hash / sha256sum %.2f (target: at most about 1)\n' "$(echo "$best_h / $best_s" | bc -l)"
