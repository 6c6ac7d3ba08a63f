#!/usr/bin/env bash
# The batch command of the Windows build, end to end under Wine, against the
# Linux build on the same inputs:
#
#   tests/wine/batch-e2e.sh WINDOWS_CLI.exe LINUX_CLI
#
# Runs in the Wine prefix of $WINEPREFIX (scripts/wine-test.sh makes a throwaway
# one). The example old installation is prepared into the custom root C:\Nuovo
# on the Wine drive; then the summary, the regrouped tree, the upgraded
# Ditta.dat (byte for byte the Linux build's), the day's log, `table dump`,
# `zip` (extracted by Linux's unzip) and `png` (the same bytes) are checked.
set -euo pipefail

win_cli=$(realpath "$1")
linux_cli=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?set WINEPREFIX to a scratch Wine prefix}"
drive_c="$WINEPREFIX/drive_c"

scratch=$(mktemp -d)
cleanup() {
  # A holder still waiting lets go first: nothing is left holding a file.
  for ready in "$drive_c"/Segnali/*.ready; do
    if [ -e "$ready" ]; then touch "$ready.release"; fi
  done
  wait
  if [ -d "$scratch/second-prefix" ]; then WINEPREFIX="$scratch/second-prefix" wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch" "$drive_c/Vecchia" "$drive_c/Nuovo" "$drive_c/Prove" "$drive_c/Rifiuto" \
    "$drive_c/Segnali" "$drive_c/Tenuto" "$drive_c/Tenuto2"
}
trap cleanup EXIT
failures=0
check() {  # check NAME COMMAND...: runs the command, reports it
  if "${@:2}"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
}
win() { wine "$win_cli" "$@"; }
not_grep() { ! grep -qa "$@"; }
# Windows writes text with CR LF: the Linux side of a comparison has LF.
crlf_to_lf() { tr -d '\r'; }

# --- prepare: the same old installation on both sides.
cp -r "$source_dir/examples/old-installation" "$drive_c/Vecchia"
cp -r "$source_dir/examples/old-installation" "$scratch/vecchia"
export XDG_DATA_HOME="$scratch/user-data"  # the Linux run's log and per-user folder
# The Windows run's log starts empty too (the prefix may have served a run).
rm -rf "$drive_c"/users/*/AppData/Roaming/ruviziziv-cli "$drive_c"/users/*/Application\ Data/ruviziziv-cli
win_status=0
win prepare --origin 'C:\Vecchia' --name ESEMPIO --type custom --custom 'C:\Nuovo' --json \
  >"$scratch/win.json" 2>"$scratch/win.err" || win_status=$?
linux_status=0
"$linux_cli" prepare --origin "$scratch/vecchia" --name ESEMPIO --type custom \
  --custom "$scratch/nuovo" --json >"$scratch/linux.json" 2>"$scratch/linux.err" || linux_status=$?
check "prepare exits 0 on both (Windows $win_status, Linux $linux_status)" \
  test "$win_status-$linux_status" = 0-0

# The summaries agree once each side's roots are named alike, and its volume
# and the bytes free on it (each system's, at its moment) are set aside.
summary() {  # summary FILE ORIGIN ROOT: the JSON with the roots and separators made neutral
  python3 - "$@" <<'EOF'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r", "")
data = json.loads(text)
origin, root = sys.argv[2], sys.argv[3]
if data.get("space"):
    data["space"].update(volume="VOLUME", free="FREE")
def neutral(value):
    if isinstance(value, dict):
        return {k: neutral(v) for k, v in value.items()}
    if isinstance(value, list):
        return [neutral(v) for v in value]
    if isinstance(value, str):
        return value.replace(root, "ROOT").replace(origin, "ORIGIN").replace("\\", "/")
    return value
print(json.dumps(neutral(data), indent=1, sort_keys=True))
EOF
}
# The room the Windows run read is drive C:'s, in the host's figures (Wine's
# drive C: is a host folder; other programs write meanwhile: 1 % either way).
room_on_c() {  # room_on_c FILE
  python3 - "$1" "$drive_c" <<'EOF'
import json, os, sys
space = json.loads(open(sys.argv[1], encoding="utf-8").read())["space"]
host = os.statvfs(sys.argv[2])
free = host.f_bavail * host.f_frsize
if space["volume"] != "C:\\" or abs(space["free"] - free) > free // 100:
    sys.exit(f"{space}, the host's folder has {free} bytes free")
EOF
}
check "the room read on C:\\ is the host's" room_on_c "$scratch/win.json"
summary "$scratch/win.json" 'C:\Vecchia' 'C:\Nuovo' >"$scratch/win.summary"
summary "$scratch/linux.json" "$scratch/vecchia" "$scratch/nuovo" >"$scratch/linux.summary"
check "summary equal to the Linux one" diff -u "$scratch/linux.summary" "$scratch/win.summary"
check "summary names the custom root C:\\Nuovo\\AppData\\" \
  grep -qF 'C:\\Nuovo\\AppData\\' "$scratch/win.json"
# The schema shipped to administrators accepts a real Windows summary.
valid_summary() {  # valid_summary FILE: the summary is valid against the schema
  python3 - "$1" "$source_dir/docs/prepare-summary.schema.json" <<'EOF'
import json, sys
import jsonschema
summary = json.loads(open(sys.argv[1], encoding="utf-8").read())
schema = json.load(open(sys.argv[2], encoding="utf-8"))
errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
          for e in jsonschema.Draft202012Validator(schema).iter_errors(summary)]
print("\n".join(errors), file=sys.stderr)
sys.exit(1 if errors else 0)
EOF
}
check "the Windows summary is valid against prepare-summary.schema.json" \
  valid_summary "$scratch/win.json"

# The regrouped tree: every file, Ditta.dat included, byte for byte.
check "data root equal to the Linux one (every file, Ditta.dat included)" \
  diff -r "$scratch/nuovo/AppData" "$drive_c/Nuovo/AppData"
check "company folder holds the regrouped files" \
  test -f "$drive_c/Nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat" -a \
  -d "$drive_c/Nuovo/AppData/Shared/Data/ESEMPIO/FT"
check "old installation unchanged" diff -r "$source_dir/examples/old-installation" "$drive_c/Vecchia"
check "nothing but the Shared tree left in the data root" \
  test "$(ls -A "$drive_c/Nuovo/AppData")" = Shared

# The day's log, in the Windows user's application data.
win_log=$(find "$drive_c/users" -path '*/ruviziziv-cli/Debug/Log_*.log' | head -n 1)
linux_log=$(find "$XDG_DATA_HOME" -path '*/ruviziziv-cli/Debug/Log_*.log' | head -n 1)
log_text() {  # log_text FILE ORIGIN ROOT: lines without time stamps, roots made neutral
  crlf_to_lf <"$1" | sed -E 's#^[0-9/]+ [0-9:]+: ##' |
    python3 -c 'import sys; o, r = sys.argv[1:]; sys.stdout.write(sys.stdin.read().replace(r, "ROOT").replace(o, "ORIGIN").replace("\\", "/"))' "$2" "$3" |
    sed -E 's#^Space on .+: (needed [0-9]+ bytes \(margin included\)), [0-9]+ bytes free$#Space on VOLUME: \1, FREE bytes free#'
}
if [ -n "$win_log" ] && [ -n "$linux_log" ]; then
  check "log written with CR LF lines" grep -q $'\r$' "$win_log"
  check "log equal to the Linux one but for time stamps" \
    diff -u <(log_text "$linux_log" "$scratch/vecchia" "$scratch/nuovo") \
    <(log_text "$win_log" 'C:\Vecchia' 'C:\Nuovo')
else
  check "a log on each side (Windows '$win_log', Linux '$linux_log')" false
fi

# Refused before anything is touched, and a data root that cannot be made
# names the folder and the cause (after the log is compared: these runs add
# to it).
refused_status=0
win prepare --origin 'C:\Vecchia' --name 'ROSSI & C.' --type custom --custom 'C:\Rifiuto' \
  >/dev/null 2>"$scratch/refused.err" || refused_status=$?
check "a short name ending in a dot is refused with status 2 ($refused_status)" \
  test "$refused_status" = 2
check "the refusal names its rule" grep -q 'finisce con un punto' "$scratch/refused.err"
check "nothing made for a refused request" test ! -e "$drive_c/Rifiuto"
# Names Windows reserves or uses beside the company folder, and a leading
# blank: refused with their rule, the arguments reaching the program as typed.
refuse_name() {  # refuse_name NAME RULE
  local status=0
  win prepare --origin 'C:\Vecchia' --name "$1" --type custom --custom 'C:\Rifiuto' \
    >/dev/null 2>"$scratch/name.err" || status=$?
  test "$status" = 2 && grep -q "$2" "$scratch/name.err" && test ! -e "$drive_c/Rifiuto"
}
check "COM¹ refused as a reserved name" refuse_name 'COM¹' 'nome riservato di Windows'
check "CONIN\$ refused as a reserved name" refuse_name 'CONIN$' 'nome riservato di Windows'
check "FT2012.dat refused as a file beside the company folder" refuse_name 'ft2012.DAT' \
  'il nome di un file che la preparazione mette accanto'
check "a leading blank refused" refuse_name ' ROSSI' 'comincia con uno spazio'
# An empty origin would read \Shared of the current drive: refused, named.
empty_status=0
win prepare --origin '' --name ESEMPIO --type custom --custom 'C:\Rifiuto' --json \
  >"$scratch/empty.json" 2>"$scratch/empty.err" || empty_status=$?
check "an empty origin is refused with status 2 ($empty_status)" test "$empty_status" = 2
check "the refusal names the origin's field" \
  grep -q 'Percorso installazione originale non indicato' "$scratch/empty.err"
check "the refused summary is valid against the schema" valid_summary "$scratch/empty.json"
check "nothing made for an empty origin" test ! -e "$drive_c/Rifiuto"
mkdir -p "$drive_c/Prove"
echo "in the way" >"$drive_c/Prove/file"
blocked_status=0
win prepare --origin 'C:\Vecchia' --name ESEMPIO --type custom --custom 'C:\Prove\file\nuovo' \
  >/dev/null 2>"$scratch/blocked.err" || blocked_status=$?
check "a data root behind a file stops with status 2 ($blocked_status)" test "$blocked_status" = 2
check "the stop names the folder and the cause" \
  grep -q 'Impossibile creare la cartella dei dati "C:\\Prove\\file\\nuovo\\AppData\\": c.* gi.* un file con questo nome' \
  "$scratch/blocked.err"
rm -f "$drive_c/Prove/file"

# Relative folders, taken against the working directory as Windows takes them;
# "D:nuovo" against drive D's own current folder (its root here), a drive that
# does not exist refused with its cause. The dry run and the run alike.
mkdir -p "$drive_c/Prove/cwd/sub" "$scratch/d"
ln -sfn "$scratch/d" "$WINEPREFIX/dosdevices/d:"
relative() {  # relative CUSTOM ROOT: dry run, then run, from C:\Prove\cwd
  local status=0 dry_status=0
  (cd "$drive_c/Prove/cwd" && win prepare --origin '..\..\Vecchia' --name ESEMPIO --type custom \
    --custom "$1" --dry-run --json) >"$scratch/rel-dry.json" 2>"$scratch/rel-dry.err" || dry_status=$?
  (cd "$drive_c/Prove/cwd" && win prepare --origin '..\..\Vecchia' --name ESEMPIO --type custom \
    --custom "$1" --json) >"$scratch/rel.json" 2>"$scratch/rel.err" || status=$?
  python3 - "$scratch/rel-dry.json" "$scratch/rel.json" "$2" "$dry_status" "$status" <<'EOF2'
import json, sys
dry, run = (json.loads(open(f, encoding="utf-8").read()) for f in sys.argv[1:3])
root, dry_status, status = sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
assert dry_status == 0 and status == 0, (dry_status, status)
for summary in (dry, run):
    assert summary["root"] == root, (summary["root"], root)
    assert summary["origin"] == "C:\\Vecchia", summary["origin"]
EOF2
}
check "relative custom folder nuovo" relative 'nuovo' 'C:\Prove\cwd\nuovo\AppData\'
check "relative custom folder .\\punto" relative '.\punto' 'C:\Prove\cwd\punto\AppData\'
check "relative custom folder sub\\nuovo" relative 'sub\nuovo' 'C:\Prove\cwd\sub\nuovo\AppData\'
check "relative custom folder ..\\x\\nuovo" relative '..\x\nuovo' 'C:\Prove\x\nuovo\AppData\'
check "relative custom folders made and filled" test -f "$drive_c/Prove/cwd/nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat" \
  -a -f "$drive_c/Prove/cwd/punto/AppData/Shared/Data/ESEMPIO/FT2006.dat" \
  -a -f "$drive_c/Prove/cwd/sub/nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat" \
  -a -f "$drive_c/Prove/x/nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat"
check "drive-relative D:nuovo" relative 'D:nuovo' 'D:\nuovo\AppData\'
check "D:nuovo made on drive D" test -f "$scratch/d/nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat"
rm -f "$WINEPREFIX/dosdevices/d:"
nodrive_status=0
(cd "$drive_c/Prove/cwd" && win prepare --origin '..\..\Vecchia' --name ESEMPIO --type custom \
  --custom 'Q:nuovo') >/dev/null 2>"$scratch/nodrive.err" || nodrive_status=$?
check "a drive that does not exist stops with status 2 ($nodrive_status)" test "$nodrive_status" = 2
check "the stop names the folder on that drive" \
  grep -q 'Impossibile creare la cartella dei dati "Q:\\nuovo\\AppData\\"' "$scratch/nodrive.err"

# A source file that the old program, still running, holds open and shares
# with nobody (rv-hold-file.exe, beside the command, holds it). The plan lists
# it; a run that meets it held throughout tries it again (0.5 s, 1 s, 2 s),
# then names it with the next step; a run during whose tries it is let go
# copies it, verified like every other file.
hold_file=$(dirname "$win_cli")/rv-hold-file.exe
signals="$drive_c/Segnali"
mkdir -p "$signals"
holder=
hold() {  # hold NAME: holds Fattura.rtf until Segnali\NAME.release appears (30 s at most)
  wine "$hold_file" 'C:\Vecchia\Shared\Modelli\Fattura.rtf' "C:\\Segnali\\$1" \
    "C:\\Segnali\\$1.release" 30 &
  holder=$!
  for _ in $(seq 400); do
    [ -e "$signals/$1" ] && return 0
    sleep 0.05
  done
  echo "rv-hold-file did not start holding for $1"
  return 1
}
let_go() {  # let_go NAME: the holder closes the file and ends
  touch "$signals/$1.release"
  wait "$holder" || true
}
in_use_problem() {  # in_use_problem JSON WHAT: the summary's problem for Fattura.rtf, WHAT it says
  python3 - "$@" <<'EOF'
import json, sys
summary = json.loads(open(sys.argv[1], encoding="utf-8").read())
found = [p for p in summary["problems"]
         if p["source"] == "C:\\Vecchia\\Shared\\Modelli\\Fattura.rtf"]
if not found:
    sys.exit(f"Fattura.rtf is not among the problems: {summary['problems']}")
# The batch command speaks English: the reason says the file is in use (the
# window gives the Italian next step from the same problem).
if sys.argv[2] == "next step" and "open in another program" not in found[0]["reason"]:
    sys.exit(f"not named as in use: {found[0]}")
EOF
}
if [ ! -f "$hold_file" ]; then
  check "rv-hold-file.exe built beside the command" false
else
  # (a) The plan, with the file held.
  hold plan.ready
  plan_status=0
  win prepare --origin 'C:\Vecchia' --name ESEMPIO --type custom --custom 'C:\Tenuto' --dry-run \
    --json >"$scratch/held-plan.json" 2>"$scratch/held-plan.err" || plan_status=$?
  let_go plan.ready
  check "the plan with a file held ends with status 1 ($plan_status)" test "$plan_status" = 1
  check "the plan lists the held file" in_use_problem "$scratch/held-plan.json" listed
  check "the plan names it open in another program" \
    in_use_problem "$scratch/held-plan.json" "next step"
  check "nothing made by the plan" test ! -e "$drive_c/Tenuto"

  # (b) A run that meets it held throughout.
  hold run.ready
  held_status=0
  win prepare --origin 'C:\Vecchia' --name ESEMPIO --type custom --custom 'C:\Tenuto' --json \
    >"$scratch/held-run.json" 2>"$scratch/held-run.err" || held_status=$?
  let_go run.ready
  check "a run that meets a file held throughout ends with status 1 ($held_status)" \
    test "$held_status" = 1
  check "the run names the held file" in_use_problem "$scratch/held-run.json" listed
  check "the run names it with the next step" in_use_problem "$scratch/held-run.json" "next step"
  check "the held file is not in the data root" \
    test ! -e "$drive_c/Tenuto/AppData/Shared/Modelli/Fattura.rtf"
  check "the other files are copied" \
    cmp "$drive_c/Tenuto/AppData/Shared/Stampe/Prova.txt" "$drive_c/Vecchia/Shared/Stampe/Prova.txt"

  # (c) A run during whose tries the file is let go. On a terminal (a pseudo
  # one, from script) the command shows its wait; the holder lets go 0.7 s
  # after it is shown, between the second try and the third.
  hold tries.ready
  printf -v run_command '%q ' wine "$win_cli" prepare --origin 'C:\Vecchia' --name ESEMPIO \
    --type custom --custom 'C:\Tenuto2'
  SHELL=/bin/bash script -qefc "$run_command" /dev/null </dev/null >"$scratch/tries.out" 2>&1 &
  run=$!
  for _ in $(seq 800); do
    grep -qa 'Waiting .*Fattura.rtf' "$scratch/tries.out" && break
    sleep 0.025
  done
  sleep 0.7
  let_go tries.ready
  tries_status=0
  wait "$run" || tries_status=$?
  tr -d '\r' <"$scratch/tries.out" >"$scratch/tries.txt"
  check "the run showed its wait for the held file" \
    grep -qa 'Waiting .*Fattura.rtf' "$scratch/tries.txt"
  check "a file let go during the tries is copied: status 0 ($tries_status)" \
    test "$tries_status" = 0
  check "no problem named" not_grep 'Problems:' "$scratch/tries.txt"
  check "the file let go is in the data root, equal" \
    cmp "$drive_c/Tenuto2/AppData/Shared/Modelli/Fattura.rtf" \
    "$drive_c/Vecchia/Shared/Modelli/Fattura.rtf"
  verified=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["verified"]["files"])' \
    "$scratch/win.json")
  check "it is verified with the others ($verified files, as in the run with nothing held)" \
    grep -qa "^Verified: $verified files" "$scratch/tries.txt"
fi
# Two computers, one data folder on a server. A second Wine prefix stands for
# the second computer: its own wineserver, so the two share no named objects
# and check no share modes against each other; both reach one host folder
# through drive Z:. It is made from this prefix in a moment (the system folder
# hard-linked, the rest copied) instead of by wineboot. Run A, in this prefix,
# is kept open by three source files held at once: with one copy at a time
# each is tried again for 3.5 s. Run B, on the other computer, is refused as
# busy by the lock file's byte-range lock alone (Wine takes it on the host
# file too) and leaves A's file where it is, and so is its dry run; a second
# process of this computer is refused too. A is killed: nothing is left in
# the data root, and B's next run goes through, over a lock file an older
# version left behind.
if [ -f "$hold_file" ]; then
  second="$scratch/second-prefix"
  mkdir -p "$second/drive_c"
  for entry in "$WINEPREFIX"/* "$WINEPREFIX"/.update-timestamp; do
    [ "$(basename "$entry")" = drive_c ] || cp -a "$entry" "$second/"
  done
  for entry in "$drive_c"/*; do
    case $(basename "$entry") in
      windows) cp -al "$entry" "$second/drive_c/" ;;
      Vecchia | Nuovo | Tenuto* | Segnali | Prove) ;;
      *) cp -a "$entry" "$second/drive_c/" ;;
    esac
  done
  other() { WINEPREFIX="$second" wine "$win_cli" "$@"; }
  WINEPREFIX="$second" wineserver -p >/dev/null 2>&1 </dev/null
  other --help >/dev/null 2>&1 || true  # the other computer is up before A starts
  host_path() { printf 'Z:%s' "${1//\//\\}"; }
  origin=$(host_path "$drive_c/Vecchia")
  shared=$(host_path "$scratch/condivisa")
  lock_file="$scratch/condivisa/AppData/RuViziziv.lock"
  prepare_shared() {  # prepare_shared win|other OPTION...: a run into the shared data root
    "$1" prepare --origin "$origin" --name ESEMPIO --type custom --custom "$shared" "${@:2}"
  }
  holders=()
  for held in 'Modelli\Fattura.rtf' 'Stampe\Prova.txt' 'DT\DT-0007.txt'; do
    name=computers-$(basename "${held//\\//}").ready
    wine "$hold_file" "C:\\Vecchia\\Shared\\$held" "C:\\Segnali\\$name" \
      "C:\\Segnali\\$name.release" 60 &
    holders+=($!)
    for _ in $(seq 400); do
      [ -e "$signals/$name" ] && break
      sleep 0.05
    done
  done
  # Started here, not in a function: $! is then Wine's process, which is killed.
  wine "$win_cli" prepare --origin "$origin" --name ESEMPIO --type custom --custom "$shared" \
    --jobs 1 --json >"$scratch/run-a.json" 2>"$scratch/run-a.err" &
  run_a=$!
  for _ in $(seq 400); do
    [ -e "$lock_file" ] && break
    sleep 0.05
  done
  check "run A holds RuViziziv.lock in the data root" test -e "$lock_file"
  other_status=0
  prepare_shared other --json >"$scratch/run-b.json" 2>"$scratch/run-b.err" || other_status=$?
  check "run B, on the other computer, is refused: status 2 ($other_status)" \
    test "$other_status" = 2
  check "run B says another preparation is writing into the data root" \
    grep -qF 'another preparation is writing into the data root' "$scratch/run-b.err"
  check "run B gives the Italian text naming the other run" \
    grep -qF "Un'altra preparazione sta scrivendo nella cartella dei dati" "$scratch/run-b.err"
  check "run B changed nothing" grep -qF 'Nothing was changed on disk.' "$scratch/run-b.err"
  plan_status=0
  prepare_shared other --dry-run >/dev/null 2>"$scratch/plan-b.err" || plan_status=$?
  check "a dry run on the other computer finds it busy too: status 2 ($plan_status)" \
    test "$plan_status" = 2
  check "run A's lock file is still there after run B and the dry run" test -e "$lock_file"
  same_status=0
  prepare_shared win >/dev/null 2>"$scratch/run-c.err" || same_status=$?
  check "a second run on run A's computer is refused too: status 2 ($same_status)" \
    test "$same_status" = 2
  check "run A was still running when they were refused" kill -0 "$run_a"
  kill -KILL "$run_a" 2>/dev/null || true
  wait "$run_a" 2>/dev/null || true
  for _ in $(seq 100); do
    [ -e "$lock_file" ] || break
    sleep 0.05
  done
  check "run A killed: no lock file is left in the data root" test ! -e "$lock_file"
  for ready in "$signals"/computers-*.ready; do touch "$ready.release"; done
  wait "${holders[@]}" 2>/dev/null || true
  : >"$lock_file"  # as an older version left it after its run
  after_status=0
  prepare_shared other --json >"$scratch/run-after.json" 2>"$scratch/run-after.err" ||
    after_status=$?
  check "then run B goes through: status 0 ($after_status)" test "$after_status" = 0
  check "run B left no lock file, the old one included" test ! -e "$lock_file"
  check "its summary does not list the lock file" not_grep -q RuViziziv.lock "$scratch/run-after.json"
  check "the data root holds what a run makes, nothing more" \
    diff -r "$drive_c/Nuovo/AppData" "$scratch/condivisa/AppData"
  WINEPREFIX="$second" wineserver -k 2>/dev/null || true
  WINEPREFIX="$second" wineserver -w 2>/dev/null || true
fi
check "old installation unchanged by the runs that met a held file" \
  diff -r "$source_dir/examples/old-installation" "$drive_c/Vecchia"

# table dump, in both forms; they differ only in the line that names the file.
not_file_line() { grep -vE '^File: |^  "file": '; }
for form in "" --json; do
  win table dump 'C:\Nuovo\AppData\Shared\Data\Ditta.dat' $form | crlf_to_lf | not_file_line \
    >"$scratch/win.dump"
  "$linux_cli" table dump "$scratch/nuovo/AppData/Shared/Data/Ditta.dat" $form | not_file_line \
    >"$scratch/linux.dump"
  check "table dump ${form:-text} equal to the Linux one" diff -u "$scratch/linux.dump" "$scratch/win.dump"
done

# zip: Linux's unzip extracts the archive to the same bytes.
mkdir -p "$drive_c/Prove" "$scratch/unzipped"
cp "$source_dir/examples/old-installation/Shared/Data/Ditta.dat" \
  "$source_dir/examples/old-installation/Shared/Modelli/Fattura.rtf" "$drive_c/Prove/"
win zip 'C:\Prove\Excp.exc' 'C:\Prove\Ditta.dat' 'C:\Prove\Fattura.rtf' >/dev/null
check "zip: unzip -t accepts the archive" unzip -tq "$drive_c/Prove/Excp.exc"
(cd "$scratch/unzipped" && unzip -q "$drive_c/Prove/Excp.exc")
check "zip: Ditta.dat extracts to the same bytes" \
  cmp "$scratch/unzipped/Ditta.dat" "$drive_c/Prove/Ditta.dat"
check "zip: Fattura.rtf extracts to the same bytes" \
  cmp "$scratch/unzipped/Fattura.rtf" "$drive_c/Prove/Fattura.rtf"

# zip never replaces one of its inputs: an archive that is Ditta.dat by a hard
# link is refused (status 2, Ditta.dat as it was); a missing input is named
# (status 1) and the others are packed.
ln "$drive_c/Prove/Ditta.dat" "$drive_c/Prove/hard.zip"
same_status=0
win zip 'C:\Prove\hard.zip' 'C:\Prove\Ditta.dat' >/dev/null 2>"$scratch/same.err" || same_status=$?
check "zip: an archive that is an input by a hard link is refused ($same_status)" \
  test "$same_status" = 2
check "zip: the refusal names the input" \
  grep -qF 'the same file as "C:\Prove\Ditta.dat", one of the files to pack' "$scratch/same.err"
check "zip: the input is left as it was" \
  cmp "$drive_c/Prove/Ditta.dat" "$source_dir/examples/old-installation/Shared/Data/Ditta.dat"
missing_status=0
win zip 'C:\Prove\Mancante.exc' 'C:\Prove\Fattura.rtf' 'C:\Prove\manca.txt' >/dev/null \
  2>"$scratch/missing.err" || missing_status=$?
check "zip: a missing input gives status 1 ($missing_status)" test "$missing_status" = 1
check "zip: the missing input is named" \
  grep -qF '"C:\Prove\manca.txt": no such file' "$scratch/missing.err"
check "zip: the other input is packed" unzip -tq "$drive_c/Prove/Mancante.exc"

# A folder whose name no ANSI code page holds: the arguments reach the program
# as written and the archive is made there.
wide="Città Ελλάδα"
mkdir -p "$drive_c/Prove/$wide" "$scratch/unzipped-wide"
cp "$drive_c/Prove/Ditta.dat" "$drive_c/Prove/$wide/Ditta.dat"
win zip "C:\\Prove\\$wide\\Excp.exc" "C:\\Prove\\$wide\\Ditta.dat" >/dev/null || true
check "zip: archive made in a folder named outside the code page" \
  test -s "$drive_c/Prove/$wide/Excp.exc"
(cd "$scratch/unzipped-wide" && unzip -q "$drive_c/Prove/$wide/Excp.exc" 2>/dev/null) || true
check "zip: its Ditta.dat extracts to the same bytes" \
  cmp "$scratch/unzipped-wide/Ditta.dat" "$drive_c/Prove/Ditta.dat"

# png: the same PNG bytes as the Linux build, for bitmaps of each depth the
# conversion keeps (1, 4, 8 bits with their palettes; 24 bits), odd widths and
# a one-pixel row included, at two levels.
python3 - "$scratch/bmp" <<'EOF'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def bmp(name, width, height, bits):
    colours = 1 << bits if bits < 16 else 0
    stride = ((width * bits + 31) // 32) * 4
    rows = b""
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            v = (x * 7 + y * 13) % (colours or 256)
            if bits == 24:
                row[3 * x:3 * x + 3] = bytes((v, (v * 3) % 256, (v * 5) % 256))
            elif bits == 8:
                row[x] = v
            else:
                per = 8 // bits
                row[x // per] |= v << (8 - bits * (x % per + 1))
        rows += bytes(row)
    palette = b"".join(bytes(((i * 37) % 256, (i * 91) % 256, (i * 53) % 256, 0))
                       for i in range(colours))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835,
                       colours, 0)
    open(os.path.join(out, name + ".bmp"), "wb").write(header + info + palette + rows)
bmp("mono", 13, 5, 1)
bmp("nibble", 7, 3, 4)
bmp("palette", 33, 17, 8)
bmp("rgb", 21, 9, 24)
bmp("row", 40, 1, 24)
EOF
for bmp in "$scratch"/bmp/*.bmp; do
  name=$(basename "$bmp" .bmp)
  cp "$bmp" "$drive_c/Prove/$name.bmp"
  for level in 9 1; do
    win png "C:\\Prove\\$name.bmp" "C:\\Prove\\$name-$level.png" "$level" >/dev/null 2>&1 || true
    "$linux_cli" png "$bmp" "$scratch/$name-$level.png" "$level" >/dev/null 2>&1 || true
    check "png $name level $level written by Linux" test -s "$scratch/$name-$level.png"
    check "png $name level $level equal to the Linux one" \
      cmp "$scratch/$name-$level.png" "$drive_c/Prove/$name-$level.png"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "batch end to end: $failures check(s) failed"
  exit 1
fi
echo "batch end to end: all checks passed"
