#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs both programs from there as a user
# would: the validators on the desktop files, the editor's "Load" clicked under Xvfb (which
# makes the user's catalogue), `orvenna-marks list` on that catalogue, and the editor on the
# offscreen platform. Screenshots land in ARTEFACTS.
#   InstallTest.sh BUILD_DIR ARTEFACTS
set -euo pipefail
build=$1
artefacts=$2
mkdir -p "$artefacts"
tmp=$(mktemp -d)
editor_pid=
cleanup() {
  [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
checks=$(cd "$(dirname "$0")" && pwd)/checks.sh
# shellcheck source=checks.sh
. "$checks"

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

desktop-file-validate "$prefix"/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$prefix"/share/metainfo/*.metainfo.xml
# The table files are known by their names, and the editor is what opens them.
update-mime-database "$prefix/share/mime"
for table in marks.sml categorymarks.sml; do
  grep -qx "application/x-orvenna-marks-table:$table" "$prefix/share/mime/globs" ||
    fail "$table has no type of its own"
done
leaflet=$prefix/share/orvenna-marks/leaflet
[ -L "$leaflet" ] && [ -s "$leaflet/leaflet.js" ] ||
  fail "the data folder does not reach Debian's Leaflet"
grep -q '^MimeType=application/x-orvenna-marks-table;$' "$prefix"/share/applications/*.desktop ||
  fail "the desktop entry opens no table files"
for size in 16 32 48 128 256; do
  [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/example.orvenna.MarksEditor.png" ] ||
    fail "no ${size}px icon"
done

"$prefix/bin/orvenna-marks" --version | grep -q '^orvenna-marks [0-9]' || fail "--version"
for page in orvenna-marks orvenna-marks-editor; do
  zcat "$prefix/share/man/man1/$page.1.gz" | grep -qF "$prefix/share/orvenna-marks/" ||
    fail "man $page names no folder of the prefix"
done

# The editor as the desktop entry starts it (its Exec line, with no file given, the
# prefix's programs on the PATH), on a bare X server (no window manager, so the window sits
# where it asks to); "Load" is the first item of the menu bar.
[ ! -e "$XDG_DATA_HOME/orvenna-marks" ] || fail "user catalogue before the first Load"
entry_command=$(sed -n 's/^Exec=//p' "$prefix"/share/applications/*.desktop | sed 's/ %F$//')
[ "$entry_command" = orvenna-marks-editor ] || fail "desktop entry runs: $entry_command"
export checks prefix artefacts entry_command
xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  . "$checks"
  PATH="$prefix/bin:$PATH" $entry_command 2>"$artefacts/editor.log" &
  pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  window=
  editor_window() {
    window=$(xdotool search --onlyvisible --name "^Edit Marks\$" 2>/dev/null | head -1)
    [ -n "$window" ]
  }
  describe() { tail -5 "$artefacts/editor.log"; }
  wait_until 120 "no editor window" editor_window
  # A click that comes before the menu bar is laid out is lost: click until Load has run.
  name=
  loaded() {
    name=$(xdotool getwindowname "$window")
    [[ $name == "Project :"* ]] && return
    xdotool mousemove --window "$window" 18 12 click 1
    return 1
  }
  describe() { echo "the caption stayed \"$name\""; }
  wait_until 120 "Load opened no project" loaded
  [ "$name" = "Project :$XDG_DATA_HOME/orvenna-marks/" ] || fail "caption after Load: $name"
  settled_screenshot "$artefacts/editor-installed.png"
'

user=$XDG_DATA_HOME/orvenna-marks
cmp "$user/marks.sml" "$prefix/share/orvenna-marks/marks.sml" || fail "user catalogue differs"

# In Russian, with two folders given (the second as one of its table files): two windows,
# each on its project. Qt takes the language from LANG even where that locale is not built.
export user
LANG=ru_RU.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  . "$checks"
  "$prefix/bin/orvenna-marks-editor" "$user" "$prefix/share/orvenna-marks/marks.sml" \
    2>"$artefacts/editor-ru.log" &
  pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  # xdotool matches only Latin-1 window names itself.
  projects() {
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
      xdotool getwindowname "$w"
    done | grep "^Проект :" | sort || true
  }
  expected=$(printf "Проект :%s/\nПроект :%s/\n" "$prefix/share/orvenna-marks" "$user" | sort)
  both_shown() { [ "$(projects)" = "$expected" ]; }
  describe() { echo "windows shown: $(projects | tr "\n" " ")"; }
  wait_until 120 "not both windows in Russian" both_shown
  settled_screenshot "$artefacts/editor-ru.png"
'
listing=$("$prefix/bin/orvenna-marks" list "$user")
[ "$listing" = "$("$build/out/orvenna-marks" list "$build/out")" ] || fail "list: $listing"

# Offscreen: the editor starts, comes to wait for events, and keeps running until it is told
# to stop.
(QT_QPA_PLATFORM=offscreen exec "$prefix/bin/orvenna-marks-editor") &
editor_pid=$!
waits_for_events() {
  kill -0 "$editor_pid" 2>/dev/null || fail "the offscreen editor ended early"
  grep -q poll "/proc/$editor_pid/wchan" 2>/dev/null
}
describe() { echo "its main thread is in $(cat "/proc/$editor_pid/wchan" 2>/dev/null)"; }
wait_until 120 "the offscreen editor never came to wait for events" waits_for_events
kill -0 "$editor_pid" 2>/dev/null || fail "the offscreen editor ended early"
kill "$editor_pid"
wait "$editor_pid" 2>/dev/null || true
editor_pid=
echo "installed programs ran from $prefix"
