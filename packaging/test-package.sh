#!/usr/bin/env bash
# Checks the Debian package that `make package` builds: its declared dependencies, its files, and
# that it has no maintainer scripts (the service is shipped, not enabled); then installs it with
# apt-get, verifies the installed service unit with systemd-analyze, starts the INSTALLED
# quellmark-server headless in a temporary working directory, talks to it with the installed
# quellmark-probe, stops it and removes the package again, together with anything its
# installation pulled in.
#
# Usage: test-package.sh [BUILD-DIR | PACKAGE.deb]      (default: build)
#
# Installing needs root or passwordless sudo; without either the installation part is SKIPPED
# (exit 0). The server always listens on port 27030: run this while no other test uses it.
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
# The server cannot start on a taken port (it would wait in an error box nobody sees).
if (exec 3<>/dev/tcp/127.0.0.1/27030) 2>/dev/null; then
  fail "port 27030 is in use; stop what listens there (another server or test) first"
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
# Whether process $1 holds the socket that listens on port 27030 (hex 6996), so that the probe
# is known to talk to this server and not to one that something else started meanwhile.
listens_on_27030() {
  local inode
  for inode in $(awk '$2 ~ /:6996$/ && $4 == "0A" { print $10 }' /proc/net/tcp); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -qF "socket:[$inode]" && return 0
  done
  return 1
}
(cd "$work" && QT_QPA_PLATFORM=offscreen exec /usr/bin/quellmark-server) >"$work/server.log" 2>&1 &
server_pid=$!
up=
for _ in $(seq 100); do
  if listens_on_27030 "$server_pid"; then up=1; break; fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$up" ] || { cat "$work/server.log" >&2; fail "the installed server did not listen on port 27030"; }

timeout 30 /usr/bin/quellmark-probe --name X --wait 1 --no-stdin "hi" >"$work/probe.out" 2>&1 \
  || { cat "$work/probe.out" >&2; fail "quellmark-probe ended with an error"; }
for line in 'w welcome: Welcome to this Quellmark server !' 'u players: X (127.0.0.1)' 'm chat: X:hi'; do
  grep -qxF "$line" "$work/probe.out" || { cat "$work/probe.out" >&2; fail "the probe did not see '$line'"; }
done
kill -0 "$server_pid" 2>/dev/null || fail "the server stopped after the player left"

echo "test-package: all checks passed"
