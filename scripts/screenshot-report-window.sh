#!/usr/bin/env bash
# Takes the picture of the error report window in docs/ (or at the path given):
# builds the window's Qt test and lets its picture case raise a level 0 report
# on Xvfb and draw the report window. RV_BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$(realpath -m "${1:-docs/report-window.png}")
build=${RV_BUILD_DIR:-build/release}
scripts/install-deps.sh
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ExceptMessage_test
RV_SCREENSHOT="$target" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$build/tests/gui/qt/ExceptMessage_test" pictureForReaders
echo "Saved $target"
