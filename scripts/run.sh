#!/usr/bin/env bash
# Installs what is missing, builds RuViziziv and runs the main job: the example
# old installation (examples/old-installation) is migrated into a scratch folder,
# then the summary, the upgraded company table and the day's log are printed.
# With --gui it starts the window instead (it needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
if [ "${1:-}" = "--gui" ]; then
  exec build/release/src/gui/ruviziziv
fi
cli=build/release/src/ruviziziv-cli

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The per-user data folder and the log go to the scratch folder too.
export XDG_DATA_HOME="$scratch/user-data"

status=0
"$cli" prepare --origin examples/old-installation --name ESEMPIO --type custom \
  --custom "$scratch/nuovo" || status=$?
echo
echo "== Company table after the preparation"
"$cli" table dump "$scratch/nuovo/AppData/Shared/Data/Ditta.dat"
echo
echo "== The day's log"
cat "$XDG_DATA_HOME"/ruviziziv-cli/Debug/Log_*.log | tr -d '\r'
exit "$status"
