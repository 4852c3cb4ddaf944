#!/bin/bash
# Whether the tool's time grows in proportion to its input: `kelvara info`
# and `kelvara frames` on 1 GiB and on 4 GiB of zeros (sparse files, so that
# nothing but the reading is timed), best of five each, alternating, with
# the ratio of the two times (4 for time linear in the size) and the peak
# resident set of each.
#   bench/zeros-scaling.sh [BUILD_DIR]
# BUILD_DIR is a build of the bench preset (default build/bench).
set -euo pipefail

build=${1:-build/bench}
kelvara=$build/bin/kelvara
[ -x "$kelvara" ] || { echo "missing $kelvara: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 1G "$work/zeros-1g.bin"
truncate -s 4G "$work/zeros-4g.bin"

# Wall-clock seconds and peak resident KiB of one run.
run() {
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/rss" "$kelvara" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    echo "$(echo "$t1 - $t0" | bc -l) $(tail -n 1 "$work/rss")"
}

for subcommand in info frames; do
    best1=999999 best4=999999 rss1=0 rss4=0
    for round in 1 2 3 4 5; do
        read -r t kib < <(run "$subcommand" --no-progress "$work/zeros-1g.bin")
        best1=$(echo "if ($t < $best1) $t else $best1" | bc -l)
        [ "$kib" -gt "$rss1" ] && rss1=$kib
        read -r t kib < <(run "$subcommand" --no-progress "$work/zeros-4g.bin")
        best4=$(echo "if ($t < $best4) $t else $best4" | bc -l)
        [ "$kib" -gt "$rss4" ] && rss4=$kib
    done
    printf '%-7s 1 GiB %7.3f s (peak %3d MiB)   4 GiB %7.3f s (peak %3d MiB)   4 GiB / 1 GiB = %.2f\n' \
        "$subcommand" "$best1" "$((rss1 / 1024))" "$best4" "$((rss4 / 1024))" "$(echo "$best4 / $best1" | bc -l)"
done
"$kelvara" info --no-progress "$work/zeros-4g.bin" 2>&1 | sed 's|.*/||' || true
