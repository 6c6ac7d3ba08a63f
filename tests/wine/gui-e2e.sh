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
# Two more runs, from the keyboard as an office worker uses it: "Personalizzato"
# with its folder left empty is refused, and what is typed next goes into that
# folder's field; a larger installation, whose progress words and bar are read
# from the window while it copies (rv-window-text.exe, beside ruviziziv.exe)
# and pictured, and whose end box comes alone over the window.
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

# An Italian office worker's Windows: dates, folder dialogs and the system's
# own words in Italian (for the Windows programs only: this shell keeps its own).
wine() { env LANG=it_IT.UTF-8 LC_ALL=it_IT.UTF-8 wine "$@"; }

title="Preparazione aggiornamento Quorvantelle 3.3"
name=ESEMPIO
app_pid=""
window_text=$(dirname "$exe")/rv-window-text.exe
[ -f "$window_text" ] || { echo "no $window_text (built with test_gui_win32)"; exit 1; }
# The main window's controls, as Win32VaVazaduMain.h numbers them.
id_custom=1006 id_bar=1008 id_words=1014 id_folder=1015

finish() {
  local status=$?
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$scratch" "$WINEPREFIX/drive_c/Quorvantelle" "$WINEPREFIX/drive_c/Avanzamento"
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

# What a control of a window shows now: text_of TITLE ID [--pos].
text_of() { wine "$window_text" "$@" 2>/dev/null | tr -d '\r'; }
# Starts the window and waits for it; its X window in $main.
start_window() {
  wine "$exe" >"$scratch/app.log" 2>&1 &
  app_pid=$!
  main=$(window_named "$title" 60) || fail "no window titled '$title' within 60 s"
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  sleep 0.5
}
# Closes the window with Alt+F4 and waits for the program's end.
close_window() {
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key alt+F4
  for _ in $(seq 80); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
  kill -0 "$app_pid" 2>/dev/null && fail "Alt+F4 did not close the main window"
  app_pid=""
}

# --- "Personalizzato" with its folder left empty, from the keyboard.
start_window
xdotool key alt+e alt+d
xdotool type --delay 60 "$name"
xdotool key alt+a
refusal=$(window_named "RuViziziv" 30) || fail "no refusal for an empty custom folder"
sleep 0.5
picture "$refusal" windows-refusal.png
ok "an empty custom folder is refused before anything is done"
xdotool windowfocus --sync "$refusal" 2>/dev/null || true
xdotool key Return
window_gone "RuViziziv" 30 || fail "the refusal's box stayed after Enter"
sleep 0.5
# The focus came back to the field to correct: what is typed goes there.
xdotool type --delay 60 'C:\Rifiutata'
[ "$(text_of "$title" "$id_custom")" = 'C:\Rifiutata' ] ||
  fail "the focus is not on the custom folder after the refusal ($(text_of "$title" "$id_custom"))"
ok "the focus went back to the custom folder"
xdotool key alt+a
box=$(window_named "Conferma operazione" 60) || fail "no question with the custom folder given"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Escape
window_gone "Conferma operazione" 30 || fail "Escape did not answer No in the question"
[ ! -e "$WINEPREFIX/drive_c/Rifiutata" ] || fail "No prepared something"
ok "Escape answers No and nothing is made"
close_window

# --- A larger installation: the progress in words, read from the window.
# In C:\Quorvantelle, as a user has it.
big="$WINEPREFIX/drive_c/Quorvantelle"
rm -rf "$big"
cp -r "$origin" "$big"
for folder in Extra Archivio FT; do
  mkdir -p "$big/Shared/$folder"
  for i in $(seq 1 700); do printf 'documento %s %s\n' "$folder" "$i" >"$big/Shared/$folder/doc$i.txt"; done
done
head -c 40000000 /dev/zero >"$big/Shared/Archivio/grande.bin"
wine reg add 'HKCU\Software\Sorvelta\Quorvantelle' /v InstallationPath /t REG_SZ \
  /d 'C:\Quorvantelle' /f >/dev/null 2>&1 || fail "wine reg add InstallationPath"
# One of its files is held open, sharing nothing, as the old program still
# running on another computer holds it (rv-hold-file.exe, built beside the
# batch command), until the window says it waits for it.
hold_file=$(dirname "$exe")/../rv-hold-file.exe
[ -f "$hold_file" ] || fail "no $hold_file"
mkdir -p "$WINEPREFIX/drive_c/Segnali"
wine "$hold_file" 'C:\Quorvantelle\Shared\Modelli\Fattura.rtf' 'C:\Segnali\tenuto' \
  'C:\Segnali\tenuto.release' 60 &
holder=$!
for _ in $(seq 400); do [ -e "$WINEPREFIX/drive_c/Segnali/tenuto" ] && break; sleep 0.05; done
[ -e "$WINEPREFIX/drive_c/Segnali/tenuto" ] || fail "rv-hold-file did not start holding"
start_window
xdotool key alt+e Tab
xdotool type --delay 40 'C:\Avanzamento'
xdotool key alt+d
xdotool type --delay 60 "$name"
xdotool key alt+a
box=$(window_named "Conferma operazione" 300) || fail "no question for the larger installation"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key s  # the letter of "Sì"
words=() positions=()
pictured=no waited=
for _ in $(seq 400); do
  kill -0 "$app_pid" 2>/dev/null || break
  xdotool search --onlyvisible --name '^Operazione completata$' >/dev/null 2>&1 && break
  text=$(text_of "$title" "$id_words")
  line=$(text_of "$title" "$id_folder")  # the folder being copied, or the wait
  echo "$line" >>"$scratch/lines.txt"
  if [ -n "$text" ]; then
    words+=("$text")
    positions+=("$(text_of "$title" "$id_bar" --pos)")
    if [ "$pictured" = no ] && [[ "$text" == "Copia di Shared: "* ]] &&
      [[ "$line" != *" occupato, nuovo tentativo fra "* ]]; then
      picture "$main" windows-progress.png
      pictured=yes
      folder=$line
    fi
  fi
  if [ -z "$waited" ] && [[ "$line" == *" occupato, nuovo tentativo fra "* ]]; then
    picture "$main" windows-wait.png
    waited=$line
    touch "$WINEPREFIX/drive_c/Segnali/tenuto.release"  # the old program lets go
  fi
done
touch "$WINEPREFIX/drive_c/Segnali/tenuto.release"
wait "$holder" || true
[[ "$waited" == 'Fattura.rtf occupato, nuovo tentativo fra '*' second'* ]] ||
  fail "the window did not say it waits for the file in use: $(sort -u "$scratch/lines.txt" 2>/dev/null | head -20 | paste -sd '|')"
ok "the window waits for the file in use: '$waited'"
done_box=$(window_named "Operazione completata" 300) ||
  fail "no box 'Operazione completata' after the larger run"
printf '%s\n' "${words[@]}" >"$scratch/words.txt"
grep -qE '^Copia di Shared: [0-9.]+ di [0-9.]+ file, [0-9.,]+ (byte|KB|MB|GB) di [0-9.,]+ (byte|KB|MB|GB)$' \
  "$scratch/words.txt" || fail "no progress words of the Shared copy read from the window: $(head -3 "$scratch/words.txt")"
ok "progress read from the window: '$(grep -m1 '^Copia di Shared' "$scratch/words.txt")', folder '${folder:-}'"
# The folder of the old installation being copied, as Windows names it.
[[ "${folder:-}" == 'C:\Quorvantelle\Shared'* ]] ||
  fail "the folder under the bar is not the one being copied: '${folder:-}'"
[ "${#positions[@]}" -ge 2 ] && [ "${positions[0]}" -le "${positions[-1]}" ] ||
  fail "the bar did not move forward: ${positions[*]}"
ok "the bar went forward: ${positions[*]:0:3} ... ${positions[-1]}"
xdotool windowfocus --sync "$done_box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 120); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$app_pid" 2>/dev/null && fail "ruviziziv.exe still running after the larger run"
app_pid=""
[ -f "$WINEPREFIX/drive_c/Avanzamento/AppData/Shared/Data/$name/FT/doc700.txt" ] ||
  fail "the larger run did not regroup its documents"
ok "the larger run ended with its success box"

# --- The report window, for its picture and its "Chiudi".
wine "$exe" --report-test >"$scratch/report.log" 2>&1 &
app_pid=$!
report=$(window_named "Errore nell'applicazione" 60) || fail "no report window with --report-test"
sleep 1
picture "$report" windows-report-window.png
ok "report window shown"
# The report's date as the user's locale writes it.
report_date=$(tr -d '\r' <"$appdata/ruviziziv/Debug/ExcpText.txt" | sed -n 2p)
[[ "$report_date" == "$(date +%d/%m/%Y) - "* ]] ||
  fail "the report's date is not the Italian one: $report_date"
ok "the report's date follows the Italian locale: ${report_date%%: *}"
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
