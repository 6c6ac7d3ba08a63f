#!/usr/bin/env bash
# The Windows packages of the cross build, as an administrator and a user meet
# them, under Wine in a throwaway prefix:
#
#   scripts/msi-test.sh [BUILD]
#
# BUILD is the configured MinGW-w64 build (default build/mingw, which
# scripts/wine-test.sh has just built, so only the packages are made here).
# Checks the MSI's tables with msiinfo and the executables' resources with
# wrestool; installs the MSI silently, runs ruviziziv-cli.exe --version and the
# example preparation from Program Files\RuViziziv; installs it again and
# repairs it; upgrades it to a later version (built from the same files with
# RV_MSI_VERSION) and checks that one product is left; removes it and checks
# that no file, folder, shortcut or uninstall entry is left. Then the portable
# ZIP is unpacked into a folder with spaces in its name and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

build=${1:-${RV_MINGW_BUILD:-build/mingw}}
jobs=${JOBS:-$(nproc)}
# RV_MSI_VERSION is defined where the packages are (cmake/WindowsPackaging.cmake).
if ! grep -qs '^RV_MSI_VERSION:' "$build/CMakeCache.txt"; then
  echo "$build is not a configured Windows build (run scripts/wine-test.sh first)" >&2
  exit 2
fi
started=$(date +%s)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
later=$(awk -F. '{printf "%d.%d.%d", $1, $2, $3 + 1}' <<<"$version")
cmake --build "$build" -j "$jobs" --target msi portable-zip
msi=$build/package/ruviziziv-$version-x64.msi
zip=$build/package/ruviziziv-$version-win64.zip
# Whether the build has the window: then the packages must hold it.
window=no
# Not `ninja | grep -q`: grep leaves at the first match, and under pipefail the
# pipe then fails whenever ninja was still writing.
targets=$(ninja -C "$build" -t targets all)
grep -qx 'ruviziziv: phony' <<<"$targets" && window=yes

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rv-msi.XXXXXX")
# The same files as a later version: the build's MSI version is set back at exit.
restore_version() {
  cmake -S "$source" -B "$build" -DRV_MSI_VERSION="$version" >/dev/null
}
trap 'restore_version; rm -rf "$scratch"' EXIT
cmake -S "$source" -B "$build" -DRV_MSI_VERSION="$later" >/dev/null
cmake --build "$build" --target msi >/dev/null
# Moved out: the package folder keeps only the release's packages.
mv "$build/package/ruviziziv-$later-x64.msi" "$scratch/"
restore_version
later_msi=$scratch/ruviziziv-$later-x64.msi
packaged=$(date +%s)

failures=0
check() {  # check NAME COMMAND...: runs the command, reports it
  if "${@:2}"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
}
same() { [ "$1" = "$2" ] || { echo "  got \"$1\", expected \"$2\"" >&2; return 1; }; }

echo "== $msi: $(stat -c %s "$msi") bytes; $zip: $(stat -c %s "$zip") bytes"

# --- The MSI's tables.
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v k="$2" '$1 == k {print $2}'; }
upgrade_code=$(sed -n 's/.*rv_msi_upgrade_code "\([0-9A-F-]*\)".*/\1/p' cmake/WindowsPackaging.cmake)
msiinfo export "$msi" Property | tr -d '\r' |
  grep -E '^(ProductName|ProductVersion|Manufacturer|UpgradeCode|ProductCode|ALLUSERS|ARP[A-Z]+)\b' |
  sed 's/^/  /'
check "ProductName RuViziziv" same "$(property "$msi" ProductName)" RuViziziv
check "ProductVersion $version" same "$(property "$msi" ProductVersion)" "$version"
check "Manufacturer Sorvelta" same "$(property "$msi" Manufacturer)" Sorvelta
check "UpgradeCode {$upgrade_code}" same "$(property "$msi" UpgradeCode)" "{$upgrade_code}"
check "later version: same UpgradeCode" same "$(property "$later_msi" UpgradeCode)" "{$upgrade_code}"
check "later version: ProductVersion $later" same "$(property "$later_msi" ProductVersion)" "$later"
check "later version: another ProductCode" \
  test "$(property "$later_msi" ProductCode)" != "$(property "$msi" ProductCode)"
check "per machine (ALLUSERS 1)" same "$(property "$msi" ALLUSERS)" 1
check "Add/Remove Programs icon" same "$(property "$msi" ARPPRODUCTICON)" ruviziziv.ico
check "64-bit package (template x64)" grep -q '^Template: x64;' <(msiinfo suminfo "$msi")
# Type 51: sets a property (ARPINSTALLLOCATION); no program of any kind runs.
# The bits above the type's own six are options (wixl adds 2048, the target
# hidden from the log).
check "one custom action, which only sets InstallLocation" same \
  "$(msiinfo export "$msi" CustomAction 2>/dev/null | tr -d '\r' | sed 1,3d |
    awk -F'\t' '{ printf "%s\t%d\t%s\t%s\n", $1, $2 % 64, $3, $4 }')" \
  "$(printf 'SetInstallLocation\t51\tARPINSTALLLOCATION\t[INSTALLDIR]')"
check "no placeholder support link" test -z "$(property "$msi" ARPHELPLINK)"
files=$(msiinfo export "$msi" File | tr -d '\r' | sed 1,3d | cut -f3 | sed 's/.*|//' | sort)
expected="guida-utente.html
prepare-summary.schema.json
ruviziziv-cli.exe
support.html
windows-confirmation.png
windows-main-window.png
windows-progress.png
windows-refusal.png
windows-report-window.png
windows-stop-disk-full.png
windows-wait.png"
[ "$window" = yes ] && expected=$(printf '%s\nruviziziv.exe\n' "$expected" | sort)
check "the MSI's files" same "$files" "$expected"
check "the ZIP holds the same files in one folder" same \
  "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" "$(sed "s#^#ruviziziv-$version-win64/#" <<<"$expected")"

# --- The executables' resources: version (Italian), manifest, icon.
programs=(ruviziziv-cli)
[ "$window" = yes ] && programs+=(ruviziziv)
for program in "${programs[@]}"; do
  exe=$build/windows-package/stage/$program.exe
  info=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n')
  for pair in "ProductName RuViziziv" "ProductVersion $version" "FileVersion $version" \
      "CompanyName Sorvelta" "OriginalFilename $program.exe"; do
    check "$program.exe: version information $pair" \
      grep -qzP "${pair%% *}\n+${pair#* }\n" <<<"$info"
  done
  check "$program.exe: version information in Italian (0410, Unicode)" \
    grep -q '041004B0' <<<"$info"
  manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
  for setting in 'level="asInvoker"' '>UTF-8</activeCodePage>' '>true</longPathAware>'; do
    check "$program.exe: manifest has $setting" grep -qF "$setting" <<<"$manifest"
  done
  if [ "$program" = ruviziziv ]; then
    check "$program.exe: manifest asks for Common Controls 6" \
      grep -qF 'Microsoft.Windows.Common-Controls' <<<"$manifest"
    check "$program.exe: manifest is per-monitor v2 DPI aware" grep -qF 'PerMonitorV2' <<<"$manifest"
  fi
  check "$program.exe: icon with 5 sizes" \
    test "$(wrestool -x --type=14 "$exe" >"$scratch/icon.ico" && icotool -l "$scratch/icon.ico" | wc -l)" = 5
done

# --- Wine: a throwaway prefix, one server for the whole script.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rv-wine-msi.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs; no menu entries written into this machine's
# desktop for the Start menu shortcut.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap 'stop_wine; restore_version; rm -rf "$scratch"' EXIT
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot -i >/dev/null 2>&1
drive_c=$WINEPREFIX/drive_c
program_dir="$drive_c/Program Files/RuViziziv"
# The entry belongs in the all users' Start menu (ALLUSERS=1); Wine 8's msiexec
# puts a per-machine package's shortcuts into the user's: either counts here.
shortcut_name="RuViziziv - Preparazione aggiornamento Quorvantelle 3.3.lnk"
guide_shortcut_name="RuViziziv - Guida per l'utente.lnk"
shortcuts() {  # shortcuts [NAME]: the Start menu entries of that name (the window's)
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" "$drive_c/users" \
    -name "${1:-$shortcut_name}" 2>/dev/null || true
}
cp -r examples/old-installation "$drive_c/Vecchia"
prefix_ready=$(date +%s)

win_path() { winepath -w "$1" 2>/dev/null; }
msiexec() {  # msiexec ARGS...: its exit status, the verbose log kept for a failure
  local status=0
  wine msiexec "$@" /l*v "$(win_path "$scratch/msiexec.log")" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || tr -d '\000' <"$scratch/msiexec.log" | tail -n 30 >&2 || true
  return "$status"
}
# The products in Add/Remove Programs: one "DisplayName|DisplayVersion|Publisher" a line.
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY_/ { if (name != "") print name "|" ver "|" pub; name = ver = pub = "" }
      $1 == "DisplayName" { $1 = $2 = ""; name = substr($0, 3) }
      $1 == "DisplayVersion" { ver = $3 }
      $1 == "Publisher" { pub = $3 }
      END { if (name != "") print name "|" ver "|" pub }' | grep '^RuViziziv|' || true
}
cli() { wine "$program_dir/ruviziziv-cli.exe" "$@" 2>&1 | tr -d '\r'; }
prepare_example() {  # prepare_example CLI.exe TARGET_FOLDER: the example migration, checked
  local exe=$1 target=$2 status=0
  rm -rf "$drive_c/$target"
  wine "$exe" prepare --origin 'C:\Vecchia' --name ESEMPIO --type custom --custom "C:\\$target" \
    >"$scratch/prepare.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/prepare.out" >&2; return 1; }
  grep -qx 'Result: success' < <(tr -d '\r' <"$scratch/prepare.out") &&
    test -f "$drive_c/$target/AppData/Shared/Data/ESEMPIO/FT2006.dat" &&
    wine "$exe" table check "C:\\$target\\AppData\\Shared\\Data\\Ditta.dat" >/dev/null 2>&1 &&
    diff -r examples/old-installation "$drive_c/Vecchia" >/dev/null
}

# The value one product of the uninstall key has: uninstall_value NAME.
uninstall_value() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk -v name="$1" '
      /^HKEY_/ { if (ours && value != "") print value; ours = 0; value = "" }
      $1 == "DisplayName" && $3 == "RuViziziv" { ours = 1 }
      $1 == name { $1 = $2 = ""; value = substr($0, 3) }
      END { if (ours && value != "") print value }'
}
support_email() {
  wine reg query 'HKLM\Software\Sorvelta\RuViziziv' /v SupportEmail 2>/dev/null | tr -d '\r' |
    awk '$1 == "SupportEmail" { print $3 }'
}

echo "== msiexec /i $(basename "$msi") /qn SUPPORTEMAIL=assistenza@sorvelta.example"
check "silent install exits 0" msiexec /i "$(win_path "$msi")" /qn \
  SUPPORTEMAIL=assistenza@sorvelta.example
check "the support address is in the registry for Invia" \
  same "$(support_email)" assistenza@sorvelta.example
check "Add/Remove Programs knows the installation folder" \
  same "$(uninstall_value InstallLocation)" 'C:\Program Files\RuViziziv\'
check "Start menu entry of the user guide" test -n "$(shortcuts "$guide_shortcut_name")"
check "the guide's entry opens Program Files\\RuViziziv\\guida-utente.html" \
  grep -qaF 'RuViziziv\guida-utente.html' \
  <(shortcuts "$guide_shortcut_name" | head -n 1 | xargs -r -d '\n' cat | tr -d '\0')
check "the guide is the Windows edition" \
  grep -q 'guida per l&#x27;utente (Windows)\|guida per l.utente (Windows)' "$program_dir/guida-utente.html"
for file in $expected; do
  check "installed: Program Files\\RuViziziv\\$file" test -f "$program_dir/$file"
done
check "installed files are the package's" diff -r "$build/windows-package/stage" "$program_dir"
check "ruviziziv-cli.exe --version from Program Files" same "$(cli --version)" "RuViziziv $version"
check "the example preparation from Program Files" prepare_example \
  'C:\Program Files\RuViziziv\ruviziziv-cli.exe' Nuovo
check "one product in Add/Remove Programs: RuViziziv $version by Sorvelta" \
  same "$(products)" "RuViziziv|$version|Sorvelta"
if [ "$window" = yes ]; then
  check "Start menu shortcut to the window" test -n "$(shortcuts)"
  check "the shortcut starts Program Files\\RuViziziv\\ruviziziv.exe" \
    grep -qaF 'RuViziziv\ruviziziv.exe' <(shortcuts | head -n 1 | xargs -r -d '\n' cat | tr -d '\0')
else
  check "no Start menu shortcut without the window" test -z "$(shortcuts)"
fi

echo "== the same MSI again, then a repair of a damaged installation"
check "second install exits 0" msiexec /i "$(win_path "$msi")" /qn
rm "$program_dir/support.html"
# What /fa means on Windows; Wine's msiexec takes /f only with a product code.
check "repair exits 0" msiexec /i "$(win_path "$msi")" REINSTALL=ALL REINSTALLMODE=amus /qn
check "repair puts the removed guide back" cmp "$build/windows-package/stage/support.html" \
  "$program_dir/support.html"
check "still one product" same "$(products)" "RuViziziv|$version|Sorvelta"

echo "== msiexec /i $(basename "$later_msi") /qn (upgrade)"
check "upgrade exits 0" msiexec /i "$(win_path "$later_msi")" /qn
check "one product left: RuViziziv $later" same "$(products)" "RuViziziv|$later|Sorvelta"
check "ruviziziv-cli.exe still there after the upgrade" same "$(cli --version)" "RuViziziv $version"
check "the example preparation after the upgrade" prepare_example \
  'C:\Program Files\RuViziziv\ruviziziv-cli.exe' Nuovo
# 1603, of which a Wine process's exit status keeps the low 8 bits: 67.
# An installation still finishing (1618, kept as 82) is waited out first: on
# a busy machine the upgrade's own server can outlive its msiexec a moment.
downgrade_status() {
  local status tries=0
  while :; do
    status=0
    msiexec /i "$(win_path "$msi")" /qn 2>/dev/null || status=$?
    [ "$status" = $((1618 % 256)) ] && [ $((tries += 1)) -lt 10 ] || break
    sleep 1
  done
  echo "$status"
}
downgrade=$(downgrade_status)
check "the older version refuses to replace it (exit 1603, got $downgrade)" \
  test "$downgrade" = $((1603 % 256))
check "still RuViziziv $later only" same "$(products)" "RuViziziv|$later|Sorvelta"

echo "== msiexec /x $(basename "$later_msi") /qn"
check "silent removal exits 0" msiexec /x "$(win_path "$later_msi")" /qn
check "no Program Files\\RuViziziv folder left" test ! -e "$program_dir"
check "no Start menu shortcut left" test -z "$(shortcuts)$(shortcuts "$guide_shortcut_name")"
check "no support address left" test -z "$(support_email)"
check "no product left in Add/Remove Programs" same "$(products)" ""
check "the prepared data are the user's and stay" \
  test -f "$drive_c/Nuovo/AppData/Shared/Data/Ditta.dat"
installed_done=$(date +%s)

echo "== the portable ZIP, unpacked into a folder with spaces in its name"
portable="$drive_c/Programmi portatili/Ru Viziziv"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
portable_exe="C:\\Programmi portatili\\Ru Viziziv\\ruviziziv-$version-win64\\ruviziziv-cli.exe"
check "portable ruviziziv-cli.exe --version" \
  same "$(wine "$portable_exe" --version 2>&1 | tr -d '\r')" "RuViziziv $version"
check "the example preparation from the portable folder" prepare_example "$portable_exe" Portatile
check "the ZIP's files are the MSI's" diff -r "$build/windows-package/stage" \
  "$portable/ruviziziv-$version-win64"
finished=$(date +%s)

echo "MSI/ZIP: packages $((packaged - started)) s, prefix $((prefix_ready - packaged)) s," \
  "MSI $((installed_done - prefix_ready)) s, ZIP $((finished - installed_done)) s;" \
  "step $((finished - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "MSI/ZIP: $failures check(s) failed"
  exit 1
fi
echo "MSI/ZIP: all checks passed"
