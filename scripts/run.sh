#!/usr/bin/env bash
# Installs what is missing, builds RuViziziv and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
cli=build/release/src/ruviziziv-cli
"$cli" table dump tests/data/table/company-empty.dat
