#!/usr/bin/env bash
# Installs what is missing, builds RuViziziv and runs every test: once in a normal
# build with warnings as errors, whose Debian package is then checked and
# installed (scripts/package-test.sh), once under AddressSanitizer and UBSan,
# once cross-built for Windows and run under Wine (scripts/wine-test.sh); then
# fuzzes each reader of outside input for a minute (scripts/fuzz.sh, clang).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

if command -v clang-format >/dev/null; then
  git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_WERROR=ON
cmake --build build/release -j "$jobs"
(cd build/release && xvfb-run -a ctest --output-on-failure -j "$jobs")
# The Debian package from the same build: lintian, install, the example, removal.
scripts/package-test.sh build/release

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRV_WERROR=ON -DRV_SANITIZE=ON \
  -DRV_BUILD_GUI=OFF -DRV_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# The Qt-free part cross-built for Windows, its tests and the batch command
# under Wine, compared with the Linux build above.
scripts/wine-test.sh build/release/src/ruviziziv-cli

scripts/fuzz.sh all 60
echo "All tests passed."
