#!/bin/sh
# Renders the gallery on a virtual display of its own: run-gallery GALLERY FOLDER. Without Xvfb
# it fails: scripts/install-deps installs it.
set -u
gallery=$1
folder=$2
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed (scripts/install-deps installs it): the gallery is not rendered" >&2
  exit 1
fi
# A display number no other run is likely to hold.
display=$(( 40 + $$ % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$(( display + 1 ))
done
# A net beyond the test's own time limit, for a script killed before its trap stops the server.
timeout 1200 Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
# The home the gallery is given, with settings in it: the gallery keeps to a home of its own and
# leaves this one as it was.
home=$(mktemp -d)
mkdir -p "$home/.config/tovrin"
printf '{\n  "launchAtLoginDefaultApplied": true\n}\n' >"$home/.config/tovrin/standard.json"
snapshot() { (cd "$home" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$home"' EXIT
# A loaded machine starts Xvfb in tens of seconds: it gets the tests' hang guard, 90 s.
tries=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
  tries=$(( tries + 1 ))
  if [ "$tries" -gt 900 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start on :$display within 90 s" >&2
    exit 1
  fi
  sleep 0.1
done
rm -rf "$folder"
# The software renderer: the GL driver on llvmpipe is unloaded at exit with allocations the leak
# check cannot name. The views use no shaders, so the pictures are the same.
# libxkbcommon copies the X server's unterminated names with strndup, which ASan's strict string
# checks take for an overflow.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" \
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software "$gallery" "$folder"
status=$?
if [ "$(snapshot)" != "$before" ]; then
  echo "the gallery changed the files of the home it was given:" >&2
  (cd "$home" && find . -newer .config/tovrin/standard.json) >&2
  exit 1
fi
exit "$status"
