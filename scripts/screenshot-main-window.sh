#!/usr/bin/env bash
# Takes the picture of the main window in docs/ (or at the path given): builds
# the window's Qt test and lets its screenshot case draw the window on Xvfb,
# with the origin folder pre-filled from a scratch settings file. The boxes a
# user meets (the confirmation with its plan, a run with problems, one that met
# a file in use, a stopped run) go beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$(realpath -m "${1:-docs/main-window.png}")
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build build/release -j "$(nproc)" --target VaVazaduMain_test
RV_SCREENSHOT="$target" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" build/release/tests/gui/qt/VaVazaduMain_test screenshot
folder=$(dirname "$target")
rm -f "$folder/confirmation.png" "$folder/run-with-problems.png" "$folder/run-with-file-in-use.png" \
  "$folder/stopped-run.png"
RV_SCREENSHOT_DIR="$folder" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" build/release/tests/gui/qt/VaVazaduMain_test \
  boxScreenshots
echo "Saved $target and the boxes beside it"
