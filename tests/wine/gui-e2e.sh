#!/usr/bin/env bash
# The Win32 window end to end under Wine and Xvfb, as a person uses it:
#
#   tests/wine/gui-e2e.sh RUVIZIZIV.exe LINUX_CLI [PICTURES]
#
# With InstallationPath in the registry (the example old installation), it
# starts ruviziziv.exe, clicks into the short-name field, types a name, clicks
# "Aggiorna!", answers "Sì" in "Conferma operazione" and dismisses "Operazione
# completata"; the program must then end, and %APPDATA%\Quorvantelle3's
# Ditta.dat must hold the name in its last record and be, byte for byte, the one
# the Linux batch command writes from the same installation. Then the report
# window is opened (--report-test) and closed with its "Chiudi" button.
#
# Pictures of the main window, the confirmation box and the report window go
# to PICTURES (default: a scratch folder; docs/ for the project's pictures),
# and a picture of the screen whenever a step fails.
#
# Needs WINEPREFIX (a scratch prefix whose wineserver this script stops at the
# end), DISPLAY (an Xvfb screen), xdotool and ImageMagick's import.
set -euo pipefail

exe=$(realpath "$1")
linux_cli=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?set WINEPREFIX to a scratch Wine prefix}"
: "${DISPLAY:?run under Xvfb (xvfb-run -a)}"
scratch=$(mktemp -d)
pictures=$(realpath -m "${3:-$scratch/pictures}")
mkdir -p "$pictures"

title="Preparazione aggiornamento Quorvantelle 3.3"
name=ESEMPIO
app_pid=""

finish() {
  local status=$?
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT

fail() {  # fail MESSAGE: a picture of the screen, the message, the end
  import -window root "$pictures/failure.png" 2>/dev/null || true
  echo "FAIL $1 (screen: $pictures/failure.png)"
  exit 1
}
ok() { echo "ok   $1"; }

# The X window of the visible Windows window titled $1, waiting up to $2 seconds.
window_named() {
  local id=""
  for _ in $(seq $((${2:-30} * 4))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}
# Waits until no visible window is titled $1.
window_gone() {
  for _ in $(seq $((${2:-30} * 4))); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.25
  done
  return 1
}
# Client-area origin of a window: Wine draws the frame itself (unmanaged
# windows), so the X window is the whole frame, borders equal on three sides.
client_origin() {  # client_origin ID CLIENT_WIDTH CLIENT_HEIGHT -> "X Y"
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  local border=$(((w - $2) / 2))
  echo "$((x + border)) $((y + h - $3 - border))"
}
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }
picture() { import -window "$1" "$pictures/$2"; }  # the window with its frame

# The application data folder of the prefix's user (%APPDATA%).
appdata=""
for folder in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
  case "$folder" in */Public/*) ;; *) [ -d "$folder" ] && appdata=$folder && break ;; esac
done
[ -d "$appdata" ] || fail "no AppData\\Roaming in $WINEPREFIX (wineboot not run?)"
rm -rf "$appdata/Quorvantelle3"
origin="$source_dir/examples/old-installation"
origin_before=$(cd "$origin" && find . -type f -exec md5sum {} + | sort)
wine reg add 'HKCU\Software\Sorvelta\Quorvantelle' /v InstallationPath /t REG_SZ \
  /d "Z:${origin//\//\\}" /f >/dev/null 2>&1 || fail "wine reg add InstallationPath"

# --- A run through the window.
wine "$exe" >"$scratch/app.log" 2>&1 &
app_pid=$!
main=$(window_named "$title" 60) || fail "no window titled '$title' within 60 s"
ok "window '$title' shown"
read -r cx cy <<<"$(client_origin "$main" 462 271)"
# The short name field: Panel5 (0, 153) + the field (164, 10), 10 pixels in.
click_at $((cx + 164 + 10)) $((cy + 153 + 10 + 10))
xdotool type --delay 60 "$name"
sleep 0.5
picture "$main" windows-main-window.png
ok "typed '$name' into the short name field"
# "Aggiorna!": Panel1 (0, 235) + Panel3 (346, 0) + the button (2, 3, 112 x 32), its middle.
click_at $((cx + 346 + 2 + 56)) $((cy + 235 + 3 + 16))
box=$(window_named "Conferma operazione" 60) || fail "no box 'Conferma operazione' after Aggiorna!"
sleep 0.5
picture "$box" windows-confirmation.png
ok "confirmation asked"
# "Sì" is the box's default button.
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
done_box=$(window_named "Operazione completata" 120) ||
  fail "no box 'Operazione completata' (the confirmation or the run went wrong)"
ok "run completed"
xdotool windowfocus --sync "$done_box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 120); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$app_pid" 2>/dev/null && fail "ruviziziv.exe still running after the success box"
wait "$app_pid" || fail "ruviziziv.exe ended with status $?"
app_pid=""
ok "the window closed and the program ended"

# --- What the run left.
table="$appdata/Quorvantelle3/Shared/Data/Ditta.dat"
[ -f "$table" ] || fail "no $table"
"$linux_cli" table dump --json "$table" >"$scratch/dump.json" || fail "table dump of $table"
python3 - "$scratch/dump.json" "$name" <<'EOF' || fail "Ditta.dat does not hold the name in its last record"
import json, sys
dump = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if dump["records"][-1]["values"]["DenominazioneBreve"] == sys.argv[2] else 1)
EOF
ok "Ditta.dat's last record is '$name'"
XDG_DATA_HOME="$scratch/linux-data" "$linux_cli" prepare --origin "$origin" --name "$name" \
  --type custom --custom "$scratch/linux" >/dev/null || fail "the Linux batch command's run"
cmp "$scratch/linux/AppData/Shared/Data/Ditta.dat" "$table" ||
  fail "Ditta.dat differs from the one the Linux batch command writes"
ok "Ditta.dat byte for byte the Linux batch command's"
[ "$origin_before" = "$(cd "$origin" && find . -type f -exec md5sum {} + | sort)" ] ||
  fail "the old installation changed"
ok "old installation unchanged"

# --- The report window, for its picture and its "Chiudi".
wine "$exe" --report-test >"$scratch/report.log" 2>&1 &
app_pid=$!
report=$(window_named "Errore nell'applicazione" 60) || fail "no report window with --report-test"
sleep 1
picture "$report" windows-report-window.png
ok "report window shown"
read -r rx ry <<<"$(client_origin "$report" 421 417)"
# "Chiudi": Panel1 lies at the right of the button bar; the button is 98 x 30 at (2, 2).
click_at $((rx + 421 - 305 + 2 + 49)) $((ry + 417 - 33 + 2 + 15))
window_gone "Errore nell'applicazione" 30 || fail "the report window stayed after Chiudi"
ok "Chiudi closed the report window"
main=$(window_named "$title" 30) || fail "the main window went with the report"
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 80); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$app_pid" 2>/dev/null && fail "Alt+F4 did not close the main window"
app_pid=""
ok "Alt+F4 closed the main window"
echo "Pictures in $pictures"
