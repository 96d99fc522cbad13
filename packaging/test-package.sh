#!/usr/bin/env bash
# Checks the Debian package that `make package` builds: its declared dependencies, its files, and
# that it has no maintainer scripts (the service is shipped, not enabled); then installs it with
# apt-get, verifies the installed service unit with systemd-analyze, starts the INSTALLED
# quellmark-server headless on a port the system picks, in a temporary working directory, talks
# to it with the installed quellmark-probe, reloads and stops it with signals, starts the
# installed window program once on Qt's offscreen platform, and removes the package again,
# together with anything its installation pulled in.
#
# Usage: test-package.sh [BUILD-DIR | PACKAGE.deb]      (default: build)
#
# Installing needs root or passwordless sudo; without either the installation part is SKIPPED
# (exit 0).
set -euo pipefail

where=${1:-build}
if [ -f "$where" ]; then
  deb=$where
else
  deb=$(ls -t "$where"/quellmark-server_*.deb 2>/dev/null | head -1 || true)
fi
[ -n "$deb" ] && [ -f "$deb" ] || { echo "FAIL: no quellmark-server_*.deb in '$where'; run 'make package' first" >&2; exit 1; }
deb=$(realpath "$deb")
echo "test-package: $deb"

fail() { echo "FAIL: $*" >&2; exit 1; }

# --- The package as built: no root needed. ---------------------------------------------------
fields=$(dpkg-deb -f "$deb" Package Depends Recommends)
grep -qx 'Package: quellmark-server' <<<"$fields" || fail "package name: $fields"
for library in libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -q "^Depends:.*\b$library\b" <<<"$fields" || fail "Depends lacks $library: $fields"
done
grep -q '^Recommends:.*\bfonts-liberation2\b' <<<"$fields" || fail "Recommends lacks fonts-liberation2: $fields"

shipped=(
  /usr/bin/quellmark-server
  /usr/libexec/quellmark-server/quellmark-server-window
  /usr/bin/quellmark-probe
  /usr/share/applications/quellmark-server.desktop
  /usr/share/icons/hicolor/32x32/apps/quellmark-server.png
  /usr/share/icons/hicolor/scalable/apps/quellmark-server.svg
  /usr/lib/systemd/system/quellmark-server.service
)
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for file in "${shipped[@]}"; do
  grep -qx "$file" <<<"$contents" || fail "the package lacks $file"
done

# The service is shipped, not switched on: no maintainer script may enable or start it.
control=$(mktemp -d)
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm; do
  if [ -e "$control/$script" ]; then rm -rf "$control"; fail "the package has a $script script"; fi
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
if dpkg-query -W -f='${Status}' quellmark-server 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-package: SKIPPED installing the package: quellmark-server is installed already," \
       "and the test would replace and then remove it"
  exit 0
fi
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
  if [ ${#added[@]} -gt 0 ]; then
    echo "test-package: removing ${added[*]}"
    "${apt[@]}" remove "${added[@]}" >"$work/remove.log" 2>&1 \
      || { cat "$work/remove.log" >&2; echo "FAIL: could not remove ${added[*]}" >&2; status=1; }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

installed_packages >"$work/before"
# The package itself is removed even if apt-get stops half-way.
added=(quellmark-server)
"${apt[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
installed_packages >"$work/after"
mapfile -t added < <(comm -13 "$work/before" "$work/after")
grep -qx quellmark-server <<<"$(printf '%s\n' "${added[@]}")" || { added+=(quellmark-server); fail "quellmark-server is not installed"; }

for file in "${shipped[@]}"; do
  [ -f "$file" ] || fail "$file is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/quellmark-server.desktop || fail "desktop entry"
else
  echo "test-package: desktop-file-validate not found (package desktop-file-utils): desktop entry not validated"
fi

unit=/usr/lib/systemd/system/quellmark-server.service
for wants in /etc/systemd/system/*.wants/quellmark-server.service; do
  if [ -e "$wants" ]; then fail "installing enabled the service: $wants"; fi
done
# Checks the unit's syntax and that its program exists; needs no running systemd. Warnings such
# as an unknown key leave the exit code 0, so any line about our unit fails the test too.
if command -v systemd-analyze >/dev/null; then
  verify_status=0
  systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || verify_status=$?
  if [ "$verify_status" -ne 0 ] || grep -q 'quellmark-server' "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify $unit"
  fi
else
  echo "test-package: systemd-analyze not found (package systemd): service unit not verified"
fi

# --- The installed server, headless, in a working directory of its own. ----------------------
# What users start needs Qt Core only; the window program alone links Qt's GUI libraries.
needed=$(objdump -p /usr/bin/quellmark-server | awk '$1 == "NEEDED" { print $2 }')
grep -q '^libQt6Core' <<<"$needed" || fail "/usr/bin/quellmark-server does not link Qt Core: $needed"
if grep -q '^libQt6\(Gui\|Widgets\)' <<<"$needed"; then fail "/usr/bin/quellmark-server links Qt's GUI: $needed"; fi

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

# The installed window program, started through /usr/bin/quellmark-server.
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

echo "test-package: all checks passed"
