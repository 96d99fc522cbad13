#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the two Debian packages that `make package` builds: lintian finds no error and no
# warning; every document the installed README and guides link to is shipped; their declared
# dependencies (the server's Qt Core only, the window's the server and Qt's GUI); their files,
# maintainer scripts and conffile. Then installs the server package alone with apt-get and
# checks that it pulls in no GUI library, verifies the installed units with systemd-analyze and
# the directories' modes, starts the INSTALLED quellmark-server headless on a port the system
# picks, in a temporary working directory, talks to it with the installed quellmark-probe,
# reloads and stops it with signals; installs the window package and starts the installed
# window program once on Qt's offscreen platform; and purges both again, together with anything
# their installation pulled in (the system user and groups stay, as a purge leaves them; the
# test removes them when it made them). (What systemd does with the service, on a system with
# systemd as PID 1, is packaging/system-test.sh's part.)
#
# Usage: test-package.sh [BUILD-DIR]      (default: build)
#
# Installing needs root or passwordless sudo; without either the installation part is SKIPPED
# (exit 0).
set -euo pipefail

where=${1:-build}
fail() { echo "FAIL: $*" >&2; exit 1; }
newest() { ls -t "$where"/"$1"_*.deb 2>/dev/null | head -1 || true; }
deb=$(newest quellmark-server)
window_deb=$(newest quellmark-server-window)
[ -n "$deb" ] && [ -n "$window_deb" ] \
  || fail "no quellmark-server_*.deb and quellmark-server-window_*.deb in '$where'; run 'make package' first"
deb=$(realpath "$deb")
window_deb=$(realpath "$window_deb")
echo "test-package: $deb $window_deb"

# --- The packages as built: no root needed. --------------------------------------------------
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$window_deb" || fail "lintian"
else
  fail "lintian not found (scripts/install-deps package installs it)"
fi

fields=$(dpkg-deb -f "$deb" Package Section Depends Recommends)
grep -qx 'Package: quellmark-server' <<<"$fields" || fail "package name: $fields"
grep -qx 'Section: net' <<<"$fields" || fail "section: $fields"
grep -q '^Depends:.*\blibqt6core6\b' <<<"$fields" || fail "Depends lacks libqt6core6: $fields"
if grep -q '^Depends:.*\blibqt6\(gui\|widgets\)6\b' <<<"$fields"; then fail "the server depends on Qt's GUI: $fields"; fi
window_fields=$(dpkg-deb -f "$window_deb" Package Depends Recommends)
grep -qx 'Package: quellmark-server-window' <<<"$window_fields" || fail "package name: $window_fields"
version=$(dpkg-deb -f "$deb" Version)
for dependency in "quellmark-server (= $version)" libqt6widgets6 libqt6gui6; do
  grep -qF "$dependency" <<<"$(grep '^Depends:' <<<"$window_fields")" || fail "the window's Depends lacks $dependency: $window_fields"
done
grep -q '^Recommends:.*\bfonts-liberation2\b' <<<"$window_fields" || fail "Recommends lacks fonts-liberation2: $window_fields"

shipped=(
  /usr/bin/quellmark-server
  /usr/bin/quellmark-ctl
  /usr/bin/quellmark-probe
  /usr/lib/systemd/system/quellmark-server.service
  /usr/lib/systemd/system/quellmark-server.socket
  /usr/lib/sysusers.d/quellmark-server.conf
  /usr/lib/tmpfiles.d/quellmark-server.conf
  /usr/share/bash-completion/completions/quellmark-ctl
  /etc/default/quellmark-server
  /usr/share/man/man1/quellmark-server.1.gz
  /usr/share/man/man1/quellmark-ctl.1.gz
  /usr/share/man/man1/quellmark-probe.1.gz
  /usr/share/doc/quellmark-server/copyright
  /usr/share/doc/quellmark-server/changelog.gz
  /usr/share/doc/quellmark-server/README.md
)
window_shipped=(
  /usr/libexec/quellmark-server/quellmark-server-window
  /usr/share/applications/quellmark-server.desktop
  /usr/share/icons/hicolor/32x32/apps/quellmark-server.png
  /usr/share/icons/hicolor/scalable/apps/quellmark-server.svg
  /usr/share/doc/quellmark-server-window/copyright
)
contents() { dpkg-deb -c "$1" | awk '{print $NF}' | sed 's|^\./|/|'; }
for file in "${shipped[@]}"; do
  grep -qx "$file" <<<"$(contents "$deb")" || fail "the server package lacks $file"
done
for file in "${window_shipped[@]}"; do
  grep -qx "$file" <<<"$(contents "$window_deb")" || fail "the window package lacks $file"
done
# Every document and picture the installed README and guides link to is there, beside them as in
# the source tree.
docs=/usr/share/doc/quellmark-server
for document in README.md docs/operator.md docs/control.md docs/protocol.md; do
  folder=$(dirname "$docs/$document")
  for link in $(grep -o '\](\([^)#:]*\)' "$(dirname "$0")/../$document" | sed 's/^](//' | grep -v '^$' | sort -u); do
    target=$(realpath -m "$folder/$link")
    grep -qx "$target" <<<"$(contents "$deb")" || fail "$document links to $link, which the package lacks ($target)"
  done
done
if contents "$deb" | grep -q 'quellmark-server-window\|/applications/\|/icons/'; then
  fail "the server package holds the window's files"
fi

# The server package's maintainer scripts; the window's has none. No script may enable or
# start the service on a new installation (postinst only restarts it on an upgrade).
control=$(mktemp -d)
dpkg-deb -e "$deb" "$control/server"
dpkg-deb -e "$window_deb" "$control/window"
for script in postinst prerm postrm; do
  [ -x "$control/server/$script" ] || { rm -rf "$control"; fail "the server package has no $script"; }
done
grep -qx '/etc/default/quellmark-server' "$control/server/conffiles" || { rm -rf "$control"; fail "conffiles"; }
if grep -v '^[[:space:]]*#' "$control/server/postinst" | grep -q 'enable --now\|invoke start\|systemctl start'; then
  rm -rf "$control"; fail "postinst starts the service"
fi
for script in preinst postinst prerm postrm; do
  if [ -e "$control/window/$script" ]; then rm -rf "$control"; fail "the window package has a $script script"; fi
done
rm -rf "$control"

# --- Installing it: root, or passwordless sudo. ----------------------------------------------
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "test-package: SKIPPED installing the package: not root and no passwordless sudo"
  exit 0
fi
for package in quellmark-server quellmark-server-window; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "test-package: SKIPPED installing the packages: $package is installed already," \
         "and the test would replace and then purge it"
    exit 0
  fi
done
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive timeout 600 apt-get -y -q -o DPkg::Lock::Timeout=120)
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

work=$(mktemp -d)
server_pid=
added=()
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # Only what is still there: apt-get refuses names it does not know.
  mapfile -t added < <(printf '%s\n' "${added[@]}" | grep -vx '' | sort -u | comm -12 - <(installed_packages))
  if [ ${#added[@]} -gt 0 ]; then
    echo "test-package: purging ${added[*]}"
    "${apt[@]}" purge "${added[@]}" >"$work/remove.log" 2>&1 \
      || { cat "$work/remove.log" >&2; echo "FAIL: could not purge ${added[*]}" >&2; status=1; }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

installed_packages >"$work/before"
# The system user and groups stay after a purge, as Debian leaves them; the test removes them
# afterwards if it was what made them.
accounts_before=$(getent passwd quellmark; getent group quellmark quellmark-dumps || true)
# The packages themselves are purged even if apt-get stops half-way.
added=(quellmark-server-window quellmark-server)
# The server package alone first: it must not bring Qt's GUI with it.
"${apt[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
installed_packages >"$work/after"
mapfile -t added < <(comm -13 "$work/before" "$work/after")
added=(quellmark-server-window "${added[@]}")
grep -qx quellmark-server <<<"$(printf '%s\n' "${added[@]}")" || { added+=(quellmark-server); fail "quellmark-server is not installed"; }
if printf '%s\n' "${added[@]}" | grep -q '^libqt6\(gui\|widgets\)6'; then fail "the server package pulled in Qt's GUI: ${added[*]}"; fi

for file in "${shipped[@]}"; do
  [ -f "$file" ] || fail "$file is not installed"
done
getent passwd quellmark >/dev/null || fail "installing created no system user quellmark"
[ "$(/usr/bin/quellmark-probe --version)" = "quellmark-probe $version" ] || fail "quellmark-probe --version"

for wants in /etc/systemd/system/*.wants/quellmark-server.*; do
  if [ -e "$wants" ]; then fail "installing enabled the service: $wants"; fi
done
# Checks the units' syntax and that the program exists; needs no running systemd. Warnings such
# as an unknown key leave the exit code 0, so any line about our units fails the test too.
if command -v systemd-analyze >/dev/null; then
  for unit in /usr/lib/systemd/system/quellmark-server.service /usr/lib/systemd/system/quellmark-server.socket; do
    verify_status=0
    systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || verify_status=$?
    if [ "$verify_status" -ne 0 ] || grep -q 'quellmark-server' "$work/verify.log"; then
      cat "$work/verify.log" >&2
      fail "systemd-analyze verify $unit"
    fi
  done
else
  echo "test-package: systemd-analyze not found (package systemd): service units not verified"
fi
# The directories, with the dump group's right to write the dump directory alone.
[ "$(stat -c '%a %U %G' /var/lib/quellmark-server)" = "711 quellmark quellmark" ] \
  || fail "state directory: $(stat -c '%a %U %G' /var/lib/quellmark-server 2>&1)"
[ "$(stat -c '%a %U %G' /var/lib/quellmark-server/dumps)" = "2770 quellmark quellmark-dumps" ] \
  || fail "dump directory: $(stat -c '%a %U %G' /var/lib/quellmark-server/dumps 2>&1)"

# --- The installed server, headless, in a working directory of its own. ----------------------
# What users start needs Qt Core only; the window program alone links Qt's GUI libraries.
needed=$(objdump -p /usr/bin/quellmark-server | awk '$1 == "NEEDED" { print $2 }')
grep -q '^libQt6Core' <<<"$needed" || fail "/usr/bin/quellmark-server does not link Qt Core: $needed"
if grep -q '^libQt6\(Gui\|Widgets\)' <<<"$needed"; then fail "/usr/bin/quellmark-server links Qt's GUI: $needed"; fi
libraries=$(ldd /usr/bin/quellmark-server)
if grep -q 'not found\|libQt6\(Gui\|Widgets\)' <<<"$libraries"; then fail "ldd /usr/bin/quellmark-server: $libraries"; fi

# The port the server at $1 logs in $2 once it listens; empty if it does not within 10 s.
port_of() {
  local port
  for _ in $(seq 100); do
    port=$(sed -n 's/.* listening for players on port \([0-9]*\)$/\1/p' "$2" | head -1)
    if [ -n "$port" ]; then echo "$port"; return 0; fi
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}
# Waits up to 10 s for process $1 to end; its exit code in $ended_with.
wait_ended() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  ended_with=0
  wait "$1" 2>/dev/null || ended_with=$?
}

printf 'Voice: 10.0.0.5\r\n' >"$work/settings.txt"
chmod a+r "$work/settings.txt"
(cd "$work" && exec /usr/bin/quellmark-server --headless --port 0 --settings "$work/settings.txt") \
  >"$work/server.log" 2>&1 &
server_pid=$!
port=$(port_of "$server_pid" "$work/server.log")
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "the installed server did not report its port"; }
if grep -q 'libQt6\(Gui\|Widgets\)\|/platforms/' "/proc/$server_pid/maps"; then
  fail "the headless server has Qt's GUI libraries or a platform plugin loaded"
fi

timeout 30 /usr/bin/quellmark-probe --port "$port" --name X --wait 1 --no-stdin "hi" >"$work/probe.out" 2>&1 \
  || { cat "$work/probe.out" >&2; fail "quellmark-probe ended with an error"; }
for line in 'w welcome: Welcome to this Quellmark server !' 'u players: X (127.0.0.1)' 'm chat: X:hi' \
            's settings: Voice: 10.0.0.5'; do
  grep -qxF "$line" "$work/probe.out" || { cat "$work/probe.out" >&2; fail "the probe did not see '$line'"; }
done
kill -0 "$server_pid" 2>/dev/null || fail "the server stopped after the player left"

# SIGHUP (systemctl reload) reads the settings file again; SIGTERM (systemctl stop) ends it with 0.
printf 'Voice: 10.0.0.6\r\n' >"$work/settings.txt"
kill -HUP "$server_pid"
for _ in $(seq 100); do grep -q 'settings sent: Voice: 10.0.0.6' "$work/server.log" && break; sleep 0.1; done
grep -q 'settings sent: Voice: 10.0.0.6' "$work/server.log" || { cat "$work/server.log" >&2; fail "SIGHUP did not reload the settings"; }
kill -TERM "$server_pid"
wait_ended "$server_pid"
server_pid=
[ "$ended_with" -eq 0 ] || { cat "$work/server.log" >&2; fail "the server ended with $ended_with after SIGTERM"; }

# --- The window package, and the installed window program started through quellmark-server. ---
installed_packages >"$work/before-window"
"${apt[@]}" install "$window_deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install (window)"; }
installed_packages >"$work/after-window"
mapfile -t -O "${#added[@]}" added < <(comm -13 "$work/before-window" "$work/after-window")
for file in "${window_shipped[@]}"; do
  [ -f "$file" ] || fail "$file is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/quellmark-server.desktop || fail "desktop entry"
else
  echo "test-package: desktop-file-validate not found (package desktop-file-utils): desktop entry not validated"
fi
(cd "$work" && QT_QPA_PLATFORM=offscreen QUELLMARK_HEADLESS=1 exec /usr/bin/quellmark-server --port 0) \
  >"$work/window.log" 2>&1 &
server_pid=$!
port=$(port_of "$server_pid" "$work/window.log")
[ -n "$port" ] || { cat "$work/window.log" >&2; fail "the installed window program did not report its port"; }
grep -q 'libQt6Widgets' "/proc/$server_pid/maps" || fail "the window program has no Qt Widgets loaded"
timeout 30 /usr/bin/quellmark-probe --port "$port" --wait 1 --no-stdin >"$work/probe.out" 2>&1 \
  || { cat "$work/probe.out" >&2; fail "quellmark-probe could not talk to the window program"; }
grep -qxF 'w welcome: Welcome to this Quellmark server !' "$work/probe.out" \
  || { cat "$work/probe.out" >&2; fail "the window program did not greet the probe"; }
kill -TERM "$server_pid"
wait_ended "$server_pid"
server_pid=
[ "$ended_with" -eq 0 ] || { cat "$work/window.log" >&2; fail "the window program ended with $ended_with after SIGTERM"; }

# --- Purged, nothing of theirs is left. -------------------------------------------------------
"${apt[@]}" purge quellmark-server-window quellmark-server >"$work/purge.log" 2>&1 \
  || { cat "$work/purge.log" >&2; fail "apt-get purge"; }
for file in "${shipped[@]}" "${window_shipped[@]}" /var/lib/quellmark-server; do
  if [ -e "$file" ]; then fail "$file is left after the purge"; fi
done
getent passwd quellmark >/dev/null && getent group quellmark >/dev/null && getent group quellmark-dumps >/dev/null \
  || fail "the purge removed the system user quellmark or its groups"
if [ -z "$accounts_before" ]; then
  "${as_root[@]}" userdel quellmark
  "${as_root[@]}" groupdel quellmark-dumps
  getent group quellmark >/dev/null && "${as_root[@]}" groupdel quellmark
fi

echo "test-package: all checks passed"
