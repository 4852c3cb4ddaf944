#!/usr/bin/env bash
# The shared library exports exactly the seven functions and nothing else.
set -euo pipefail
library=$1
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sort)
expected=$(printf '%s\n' STREAM_PARSER_Create STREAM_PARSER_Destroy STREAM_PARSER_GetNextFrame \
  STREAM_PARSER_GetNextKeyFrame STREAM_PARSER_GetStreamType STREAM_PARSER_InputData STREAM_PARSER_Reset | sort)
if [ "$exported" != "$expected" ]; then
  echo "unexpected export table of $library:"
  diff <(echo "$expected") <(echo "$exported") || true
  exit 1
fi
echo "$library exports exactly the seven functions"
