#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the built program in a real X window (Xvfb) with real input events (xdotool), as an
# operator would, while a player listens through quellmark-probe. Also starts a second copy and
# checks its bind error box, and saves screenshots of both windows.
# Error boxes that players' resets bring up must leave the operator's typing alone.
# Usage: xwindow-test.sh QUELLMARK-SERVER QUELLMARK-PROBE SCREENSHOT-DIR RESET-PLAYERS
set -euo pipefail
server=$1 probe=$2 shots=$3 reset_players=$4
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- probe output:" >&2; cat "$work/probe.out" >&2 || true
  echo "--- server errors:" >&2; tail -20 "$work/server.err" >&2 || true
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

if (exec 3<>/dev/tcp/127.0.0.1/27030) 2>/dev/null; then fail "another program listens on port 27030"; fi

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

(cd "$work" && exec "$server" 2>"$work/server.err") &
server_pid=$!
pids+=($server_pid)
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Quellmark - Server$' | head -1) \
  || fail "the window did not appear"

# The program's 32 x 32 icon reaches the window manager, which shows it on the task bar.
has_icon() { local icon; icon=$(xprop -id "$window" _NET_WM_ICON); [[ $icon == *"Icon (32 x 32)"* ]]; }
wait_for 5 has_icon || fail "the window carries no 32 x 32 icon"

"$probe" --name Xena --wait 30 --no-stdin >"$work/probe.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'players: Xena' "$work/probe.out" || fail "the player was not greeted"

# No window manager: the window sits where it was designed and takes focus when asked.
xdotool windowfocus --sync "$window"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.2; }
# xdotool types a character the keyboard map lacks (ü, Ł …) by mapping a spare key to it for a
# moment; a window that takes the key only after the map is back (a sanitized build is slow) gets
# another character or none. Such texts are therefore typed again, up to three times, until the
# players receive them: what is tested is what the program makes of them.
#   type_until_received X Y TEXT FINISH EXPECTED  (FINISH: a key name, or "click X Y")
type_until_received() {
  local x=$1 y=$2 text=$3 finish=$4 expected=$5
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window"
    click "$x" "$y"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 60 "$text"
    sleep 0.3
    if [ "${finish%% *}" = click ]; then click ${finish#click }; else xdotool key "$finish"; fi
    wait_for 10 grep -qxF "$expected" "$work/probe.out" && return 0
  done
  return 1
}

# Broadcast line: the broadcast box lies at 16,440 in the window; Enter clicks "Send".
click 100 450
xdotool type --delay 20 'hello team'
xdotool key Return
wait_for 10 grep -q '^m chat: hello team$' "$work/probe.out" || fail "broadcast not received"

# Status: "Waiting for players to connect" lies at 16,40.
click 30 48
wait_for 10 grep -q '^g status: 2Waiting for players to connect$' "$work/probe.out" || fail "status not received"

# Game host typed into the box at 208,24, then "Set Gamehost" at 312,48.
click 290 34
xdotool type --delay 20 '10.0.0.9:27015'
click 349 60
wait_for 10 grep -q '^c gamehost: 10.0.0.9:27015$' "$work/probe.out" || fail "game host not received"
wait_for 10 test "$(grep -c '^g status: 3Running$' "$work/probe.out")" -eq 2 || fail "expected Running twice"
import -window "$window" "$shots/window.png"

# A second copy finds the port taken: its error box, and then it ends with code 0.
(cd "$work" && exec "$server") &
second=$!
pids+=($second)
box=$(timeout 15 xdotool search --sync --onlyvisible --name '^Quellmark Server$' | head -1) \
  || fail "the second copy showed no error box"
import -window "$box" "$shots/bind-error.png"
xdotool windowfocus --sync "$box" key Return
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the second copy ended with $status"
kill -0 "$server_pid" || fail "the first copy stopped"
"$probe" --wait 0.5 --no-stdin | grep -q '^c gamehost: 10.0.0.9:27015$' || fail "the first copy no longer serves"

# Texts in the players' code page (windows-1252 by default): the probe shows the bytes that are
# not UTF-8 as \xHH, so "Grüße" arrives as Gr\xFC\xDFe.
type_until_received 100 450 'Grüße' Return 'm chat: Gr\xFC\xDFe' || fail "broadcast not received in windows-1252"

# Each settings frame the probe printed, on one line of its own (continuation lines joined
# with a literal \n).
settings_frames() {
  awk '/^[a-z!] / { if (cur != "") print cur; cur = ""; if ($0 ~ /^s settings:/) cur = $0; next }
       /^  \|/ { if (cur != "") cur = cur "\\n" $0; next }
       END { if (cur != "") print cur }' "$work/probe.out"
}
loaded=$(settings_frames | head -1)
before=$(settings_frames | wc -l)
settings_count_is() { test "$(settings_frames | wc -l)" -eq "$1"; }
last_settings_is() { test "$(settings_frames | tail -1)" = "$1"; }

# The settings memo lies at 8,192: a character at its end, then Ctrl+Z, sends the loaded text.
click 200 200
xdotool key ctrl+End
xdotool type --delay 20 'x'
wait_for 10 settings_count_is $((before + 1)) || fail "typing in the settings memo sent no frame"
last_settings_is "$loaded x" || fail "settings after typing: $(settings_frames | tail -1)"
xdotool key ctrl+z
wait_for 10 settings_count_is $((before + 2)) || fail "undo in the settings memo sent no frame"
last_settings_is "$loaded" || fail "undo did not send the loaded text: $(settings_frames | tail -1)"

# Return on the memo's last, empty line: exactly one frame, with one more line break (the probe
# shows the empty line between the two CR LFs as "  | "). A broadcast afterwards is the marker
# that nothing else came.
xdotool key Return
wait_for 10 settings_count_is $((before + 3)) || fail "Return in the settings memo sent no frame"
click 100 450
xdotool type --delay 20 'done'
xdotool key Return
wait_for 10 grep -qxF 'm chat: done' "$work/probe.out" || fail "marker broadcast not received"
settings_count_is $((before + 3)) || fail "Return in the settings memo sent $(( $(settings_frames | wc -l) - before - 2 )) frames"
last_settings_is "$loaded \\n  |" || fail "settings after Return: $(settings_frames | tail -1)"

# Beside the player list: a second player joins, the operator selects it (the last line of the
# list: a click on the first line, then End) and clicks "Disconnect" at 201,316 in the window.
"$probe" --name Yves --wait 60 --no-stdin >"$work/yves.out" 2>&1 &
yves=$!
pids+=($yves)
wait_for 10 grep -q 'Yves (127.0.0.1)' "$work/yves.out" || fail "the second player was not greeted"
xdotool windowfocus --sync "$window"
click 60 304
xdotool key End
sleep 0.3
import -window "$window" "$shots/window-players.png"
click 238 328
yves_gone() { ! kill -0 "$yves" 2>/dev/null; }
wait_for 10 yves_gone || fail "Disconnect did not end the selected player"
kill -0 "$server_pid" || fail "the server stopped"

# "Event log…" at 201,348 opens the log in a window of its own.
click 238 360
log_window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Quellmark - Event log$' | head -1) \
  || fail "the event log window did not appear"
import -window "$log_window" "$shots/event-log.png"

# The error boxes, from here on over the main window: the window of each, by its caption.
error_boxes() { xdotool search --onlyvisible --name '^Quellmark Server$' 2>/dev/null || true; }
box_shown() { test -n "$(error_boxes)"; }
no_box_shown() { test -z "$(error_boxes)"; }
resets_logged() { test "$(grep -c '^Quellmark Server: Asynchroner Socket-Fehler [0-9]*\.$' "$work/server.err")" -eq "$1"; }
# Closes a box as the operator would: turns to it, then Enter on its OK button.
close_box() {
  local box=$1 deadline=$((SECONDS + 10))
  until [ "$(xdotool getwindowfocus)" = "$box" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    xdotool windowfocus "$box" 2>/dev/null || true
    sleep 0.3
  done
  xdotool key Return
  wait_for 10 no_box_shown || return 1
  # No window manager gives the focus back; the operator clicks the window.
  xdotool windowfocus --sync "$window"
}

# A player resets while the operator types a broadcast: the box appears, the typing goes on in
# the broadcast box, the space too, and the line goes out whole. (Without a window manager the
# log window stays over the main window's corner: the main window comes to the front first.)
xdotool windowraise "$window"
xdotool windowfocus --sync "$window"
click 100 450
xdotool key ctrl+a BackSpace
xdotool type --delay 20 'Team meeti'
"$reset_players" 27030 1 || fail "the resetting player did not get in"
wait_for 10 box_shown || fail "a reset showed no error box"
xdotool type --delay 20 'ng at eight tonight'
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the error box took the keyboard focus: $(xdotool getwindowfocus) is not $window; boxes $(error_boxes)"
xdotool key Return
wait_for 10 grep -qxF 'm chat: Team meeting at eight tonight' "$work/probe.out" \
  || fail "the broadcast lost keys to the error box: $(grep '^m chat: Team' "$work/probe.out")"
close_box "$(error_boxes | head -1)" || fail "the error box did not close"

# Sixty resets at once: one box, which counts the errors after its own.
"$reset_players" 27030 60 || fail "the resetting players did not get in"
wait_for 30 resets_logged 61 || fail "expected 61 resets on standard error, got $(grep -c "Socket-Fehler" "$work/server.err")"
wait_for 10 box_shown || fail "sixty resets showed no error box"
[ "$(error_boxes | wc -l)" -eq 1 ] || fail "sixty resets showed $(error_boxes | wc -l) boxes"
box=$(error_boxes | head -1)
sleep 0.3
import -window "$box" "$shots/error-box.png"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the error box took the keyboard focus: $(xdotool getwindowfocus) is not $window; boxes $(error_boxes)"
close_box "$box" || fail "the error box did not close"

# "Łódź" is not all in windows-1252: Ł and ź go out as 1A; the box keeps what was typed, with
# the two characters marked in a light red (FFC0C0) that nothing else in the window uses.
type_until_received 290 34 'Łódź-gra.pl:27960' 'click 349 60' 'c gamehost: \x1A\xF3d\x1A-gra.pl:27960' \
  || fail "game host not received as 1A F3 64 1A: $(grep '^c gamehost' "$work/probe.out" | tail -1)"
xdotool mousemove --window "$window" 300 120
host_marked() {
  import -window "$window" "$shots/window-codepage.png"
  test "$(convert "$shots/window-codepage.png" -crop 177x21+208+24 +repage -fill black +opaque '#FFC0C0' \
    -format '%[fx:int(mean*w*h+0.5)]' info:)" -gt 0
}
wait_for 10 host_marked || fail "the game host box does not mark Ł and ź after Set Gamehost"

# A settings text longer than its frame: the part that does not go out stands on a warning
# colour from the cut point on, marked stronger (FF9030) there and in the memo's corner, where
# "N of M bytes" says how much goes out. The memo lies at 8,192, 377 x 81.
click 200 200
xdotool key ctrl+a BackSpace
for i in $(seq 1 26); do
  xdotool type --delay 1 "Voice server $i: voice$i.example.org:27015 "
done
wait_for 20 grep -q 'm chat: Team' "$work/probe.out"
xdotool mousemove --window "$window" 300 120
# The window may still be taking the typed keys (a sanitized build is slow): look until the
# marks show, or give up.
cut_marked() {
  import -window "$window" "$shots/window-cut.png"
  test "$(convert "$shots/window-cut.png" -crop 377x81+8+192 +repage -fill black +opaque '#FF9030' \
    -format '%[fx:int(mean*w*h+0.5)]' info:)" -gt 0
}
wait_for 30 cut_marked || fail "the settings memo does not mark where its text is cut"

# How many pixels of a crop (WxH+X+Y) of a screenshot are dark: text, as opposed to background.
dark_pixels() {
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 50% -negate -format '%[fx:int(mean*w*h+0.5)]' info:
}
raise_main() { xdotool windowraise "$window"; xdotool windowfocus --sync "$window"; }

# A double click on Disconnect ends one player: nothing is selected after the first click, so
# the second ends nobody. The players are the last two lines of the list; the first of them is
# selected (End, then Up). A broadcast afterwards is the marker that the second click came and
# went.
raise_main
"$probe" --name Zed1 --wait 60 --no-stdin >"$work/zed1.out" 2>&1 &
zed1=$!
pids+=("$zed1")
wait_for 10 grep -q 'Zed1 (127.0.0.1)' "$work/zed1.out" || fail "Zed1 was not greeted"
"$probe" --name Zed2 --wait 60 --no-stdin >"$work/zed2.out" 2>&1 &
zed2=$!
pids+=("$zed2")
wait_for 10 grep -q 'Zed2 (127.0.0.1)' "$work/zed2.out" || fail "Zed2 was not greeted"
raise_main
click 60 304
xdotool key End Up
sleep 0.3
xdotool mousemove --window "$window" 238 328 click --repeat 2 --delay 120 1
sleep 0.3
click 100 450
xdotool key ctrl+a BackSpace
xdotool type --delay 20 'after the double click'
xdotool key Return
wait_for 10 grep -qxF 'm chat: after the double click' "$work/zed2.out" \
  || fail "the double click on Disconnect ended the next player too"
zed1_gone() { ! kill -0 "$zed1" 2>/dev/null; }
wait_for 10 zed1_gone || fail "the double click on Disconnect ended nobody"

# A paste of more than 2000 characters into the welcome memo (8,104, 377 x 65): the view
# scrolls to the end of the text, and the "N of M bytes" count stays visible in the memo's
# lower right corner. The settings memo holds some 1100 characters from above: copied, pasted
# twice.
click 200 200
xdotool key ctrl+a ctrl+c
click 200 130
xdotool key ctrl+a ctrl+v ctrl+v
xdotool mousemove --window "$window" 380 92
corner_marked() {
  import -window "$window" "$shots/window-pasted.png"
  test "$(convert "$shots/window-pasted.png" -crop 110x16+273+151 +repage -fill black +opaque '#FF9030' \
    -format '%[fx:int(mean*w*h+0.5)]' info:)" -gt 0
}
wait_for 20 corner_marked || fail "after a paste of 2000 characters the cut marker is not in the welcome memo's corner"

# The event log follows while it is at the bottom, also once a long line has brought in its
# horizontal scroll bar: after 25 wide lines, a line too long for the window and 16 short ones,
# the lower part of the view shows the short lines, and right of them nothing (x 420 to 600,
# y 110 to 300 of the window, 640 x 360, at the screen's corner without a window manager).
xdotool windowraise "$log_window"
filler=$(printf 'M%.0s' $(seq 35))
mapfile -t lines < <(
  for _ in $(seq 25); do echo "$filler"; done
  printf 'L%.0s' $(seq 600)
  echo
  for _ in $(seq 16); do echo "s"; done
)
"$probe" --name F --wait 5 --no-stdin -- "${lines[@]}" >"$work/f.out" 2>&1 &
pids+=($!)
short_lines_logged() { test "$(grep -c 'chat from player #[0-9]*: F:s$' "$work/server.err")" -eq 16; }
wait_for 20 short_lines_logged || fail "the chat lines for the event log were not logged"
log_follows() {
  import -window "$log_window" "$shots/event-log-long-line.png"
  test "$(dark_pixels "$shots/event-log-long-line.png" 180x190+420+110)" -eq 0
}
wait_for 5 log_follows || fail "the event log stopped following after a long line" \
  "($(dark_pixels "$shots/event-log-long-line.png" 180x190+420+110) dark pixels right of the short lines)"

# Ban address... from the list's menu: the first line's player (every player here has the
# address 127.0.0.1) is asked about in a dialog whose reason box has the focus; Enter bans.
raise_main
"$probe" --name Mal --wait 60 --no-stdin >"$work/mal.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'Mal (127.0.0.1)' "$work/mal.out" || fail "Mal was not greeted"
raise_main
click 60 304
xdotool click 3
sleep 0.5
xdotool key Down Down Return
ban_dialog=$(timeout 15 xdotool search --sync --onlyvisible --name '^Quellmark - Ban address$' | head -1) \
  || fail "Ban address... opened no dialog"
import -window "$ban_dialog" "$shots/ban-dialog.png"
xdotool type --delay 20 'spamming'
xdotool key Return
wait_for 10 grep -qxF 'm chat: You are banned from this server for another 1 h: spamming' "$work/mal.out" \
  || fail "the banned player was not told why"
banned_again() {
  "$probe" --wait 0.5 --no-stdin >"$work/banned.out" 2>&1
  test "$(cat "$work/banned.out")" = 'm chat: You are banned from this server for another 1 h: spamming'
}
wait_for 10 banned_again || fail "a newcomer from the banned address got: $(cat "$work/banned.out")"
# "Bans..." at 201,380 opens the list of bans (a window of its own at the screen's corner): its
# first line (60,37) selected, "Lift" (503,218) lifts the ban.
raise_main
click 238 392
bans_window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Quellmark - Bans$' | head -1) \
  || fail "Bans... opened no window"
xdotool windowraise "$bans_window"
xdotool mousemove --window "$bans_window" 60 37 click 1
sleep 0.3
import -window "$bans_window" "$shots/bans.png"
xdotool mousemove --window "$bans_window" 503 218 click 1
lifted() { "$probe" --wait 0.5 --no-stdin | grep -q '^w welcome:'; }
wait_for 10 lifted || fail "Lift did not lift the ban"

# A name that begins with U+202E (right-to-left override), with --codepage utf-8: the name is set
# apart and the address reads as it should, so the player "<U+202E>WWWWW" shows exactly as the
# player "WWWWW" beside it (a reversed WWWWW reads the same). A second copy of the program on port
# 27031; the two text lines of its list (18,298 in the window) compared pixel for pixel.
(cd "$work" && exec "$server" --port 27031 --codepage utf-8 2>"$work/server-utf8.err") &
utf8_server=$!
pids+=("$utf8_server")
second_window() {
  xdotool search --onlyvisible --name '^Quellmark - Server$' 2>/dev/null | grep -vx "$window" | head -1
}
second_window_shown() { test -n "$(second_window)"; }
wait_for 15 second_window_shown || fail "the second window did not appear: $(cat "$work/server-utf8.err")"
utf8_window=$(second_window)
"$probe" --port 27031 --name 'WWWWW' --wait 30 --no-stdin >"$work/w1.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'WWWWW (127.0.0.1)' "$work/w1.out" || fail "WWWWW was not greeted"
"$probe" --port 27031 --name "$(printf '\xe2\x80\xae')WWWWW" --wait 30 --no-stdin >"$work/w2.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'players: WWWWW (127.0.0.1)' "$work/w2.out" || fail "the second WWWWW was not greeted"
xdotool windowraise "$utf8_window"
# The text lines of the list, as bands of dark pixels, the first two compared.
rows_alike() {
  import -window "$utf8_window" "$shots/window-rtl-name.png"
  convert "$shots/window-rtl-name.png" -crop 170x100+19+298 +repage -colorspace gray -threshold 60% txt:- \
    | awk -F'[,: ]+' '
      NR > 1 { d = ($0 ~ /gray\(0\)/) ? 1 : 0; row[$2] = row[$2] d; n[$2] += d; if ($2 > last) last = $2 }
      END {
        b = 0; inside = 0
        for (y = 0; y <= last; y++) {
          if (n[y] > 0) { if (!inside) b++; inside = 1; band[b] = band[b] row[y] "/" } else inside = 0
        }
        exit !(b == 2 && band[1] == band[2])
      }'
}
wait_for 10 rows_alike || fail "a name with U+202E turns its address (see window-rtl-name.png)"

echo "xwindow: all checks passed; screenshots in $shots"
