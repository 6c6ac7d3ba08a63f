#!/usr/bin/env bash
# Installs what is missing, builds RuViziziv and runs the main job: the example
# old installation (examples/old-installation) is migrated into a scratch folder,
# then the summary, the upgraded company table and the day's log are printed.
# With --gui it starts the window instead (it needs a display).
#
# It configures build/release exactly as scripts/test.sh does (the "linux"
# preset: RelWithDebInfo, warnings as errors, tests and benchmarks on) but
# builds only the program it runs, so the test command then compiles only
# what is left.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset linux >/dev/null
target=ruviziziv-cli
[ "${1:-}" = "--gui" ] && target=ruviziziv
cmake --build build/release -j "$(nproc)" --target "$target"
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
