#!/usr/bin/env bash
# Makes docs/report-screenshot.png, the README's picture of a report page: the
# page and the screenshot that the browser test makes (a recording damaged on
# purpose and the DHAV sample).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null
build/native/bin/kelvara_report_tests --gtest_filter='ReportInBrowser.ScreenshotIsADrawnPageOfTheWindowSize'
mkdir -p docs
cp build/native/tests/tool/kelvara_report_tests-scratch/report-screenshot.png docs/report-screenshot.png
echo "report-screenshot: docs/report-screenshot.png"
