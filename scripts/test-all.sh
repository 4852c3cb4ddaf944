#!/usr/bin/env bash
# Builds and runs every test configuration: 64-bit Linux, the sanitizers
# (AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer),
# 32-bit Linux and the 32-bit Windows DLL under wine; then runs each fuzz
# target for a bounded time. Fails when any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

# wine keeps its own prefix in the build tree and skips its optional
# downloads; the tests need no display.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CTEST_OUTPUT_ON_FAILURE=1

passed=0
failed=0
failures=()
run() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

# Wine programs that start at the same time on a prefix that does not exist
# yet race to create it, and one of them can fail to reach the server. So the
# prefix is made first, by one program, before the tests start.
prepare_wine() {
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
}

# FFmpeg's libraries for the Windows converter, built once under build/.
# Where the source package cannot be fetched, the Windows build goes without
# the converter and its tests are counted as skipped.
windows_ffmpeg() {
  scripts/windows-ffmpeg.sh
  case $? in
    0) ;;
    2) echo "win32: convert's Windows tests are skipped: FFmpeg's source package could not be fetched (see above)" ;;
    *) return 1 ;;
  esac
}

configuration() {
  local preset=$1
  if [ "$preset" = win32 ]; then windows_ffmpeg || return 1; fi
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" || return 1
  if [ "$preset" = win32 ]; then prepare_wine; fi
  ctest --preset "$preset" -j 4
}

for preset in native sanitize tsan linux32 win32; do
  run "$preset" configuration "$preset"
done
if [ -x scripts/fuzz.sh ]; then
  run fuzz scripts/fuzz.sh "${KELVARA_FUZZ_SECONDS:-60}"
fi

[ ${#failures[@]} -eq 0 ] || echo "failed configurations: ${failures[*]}"
echo "configurations: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
