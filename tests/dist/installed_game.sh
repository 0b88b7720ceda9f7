#!/usr/bin/env bash
# Installs the game into a scratch prefix and plays level 1 with the installed binary alone: started
# from another folder, no ROADVANE_ASSETS, and (where a mount namespace can be had) the source and
# build trees hidden under an empty tmpfs, so nothing but the prefix can be where its assets come from.
# Then the menu entry and the AppStream description are checked by their validators.
#   installed_game.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
scratch=$(mktemp -d /tmp/roadvane-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/roadvane share/roadvane/scenes share/roadvane/city/city.json \
         share/applications/com.roadvane.truckdelivery.desktop \
         share/metainfo/com.roadvane.truckdelivery.metainfo.xml \
         share/icons/hicolor/scalable/apps/roadvane.svg share/icons/hicolor/48x48/apps/roadvane.png \
         share/icons/hicolor/256x256/apps/roadvane.png share/man/man6/roadvane.6.gz \
         share/doc/roadvane/copyright; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done
zcat "$prefix/share/man/man6/roadvane.6.gz" | grep -qF -- '\-\-autopilot' || fail "the manual page lacks the --help options"

mkdir -p "$scratch/elsewhere" "$scratch/data"
play=(env -u ROADVANE_ASSETS "$prefix/bin/roadvane" --headless --level 1 --autopilot --data-dir "$scratch/data")
cd "$scratch/elsewhere"
if unshare --mount true 2>/dev/null; then
  hide="mount -t tmpfs none \"\$1\"; shift; if [ -d \"\$1\" ]; then mount -t tmpfs none \"\$1\"; fi; shift; exec \"\$@\""
  out=$(unshare --mount sh -c "$hide" sh "$src" "$(realpath "$build")" "${play[@]}" 2>&1) || fail "the installed game exited $?: $out"
else
  echo "no mount namespace here: the source tree stays visible, but the game is started outside it"
  out=$("${play[@]}" 2>&1) || fail "the installed game exited $?: $out"
fi
echo "$out" | tail -n 3
echo "$out" | grep -Eq "level 1: the success pop-up opened at frame [0-9]+" || fail "no success line"

desktop-file-validate "$prefix/share/applications/com.roadvane.truckdelivery.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/com.roadvane.truckdelivery.metainfo.xml"
echo "installed game: ok"
