#!/usr/bin/env bash
# Redraws packaging/windows/ruviziziv.ico from packaging/ruviziziv.svg: 16, 24,
# 32 and 48 pixels as bitmaps, 256 as a PNG inside the icon (as Windows Vista
# and later read it). The .ico is committed, so a build needs neither tool; run
# this again only when the drawing changes.
#
# Needs librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")"
svg=../ruviziziv.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bitmaps=()
for size in 16 24 32 48 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$work/$size.png" "$svg"
  [ "$size" -lt 256 ] && bitmaps+=("$work/$size.png")
done
icotool --create --output ruviziziv.ico "${bitmaps[@]}" --raw="$work/256.png"
icotool --list ruviziziv.ico
