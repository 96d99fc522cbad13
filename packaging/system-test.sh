#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package as an administrator meets it, on a minimal Debian 12 with systemd as PID 1: a
# container that systemd-nspawn boots from a debootstrap tree, with a network of its own
# (loopback only). Inside, system-test-inner.sh installs the server package alone (no GUI library
# may come with it), enables and starts the service with its socket, has a game's user in the
# group quellmark-dumps drop a console dump and checks that players hear the host and that the
# user cannot operate the server, has a member of quellmark operate it, reloads it; runs a
# stranger's bind loop across a restart, a crash and an upgrade (it must never get the port),
# with players connecting during the restart (each must be greeted), and what the operator set
# and a ban (written under the unit's sandbox) kept across the crash and the upgrade; checks
# that a second instance fails `systemctl start` at once and that a configuration error is not
# retried; has a member hold every place of the control socket with 64 idle clients, while root
# still operates it and the member's next client is refused with who holds the places logged,
# until the idle ones are ended after 60 s (a minute of the run); removes it (it must stop) and
# purges it (nothing but the system user and groups may be left), then installs it once more (it
# must come up disabled).
#
# Usage: system-test.sh [BUILD-DIR]   (default: build; `make system-test` builds the package)
#
# Needs root, debootstrap and systemd-nspawn (scripts/install-deps package), and Debian's
# mirror the first time: the tree is kept in BUILD-DIR/system-test/ for later runs (about
# 300 MB; a run boots it with a throw-away overlay, so it stays as debootstrap left it).
# Where the machine cannot do this (not root, no container support, no mirror), the test is
# SKIPPED with the reason on one line, and exits 0.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
mirror=${QUELLMARK_DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "system-test: SKIPPED: $*"; exit 0; }

deb=$(ls -t "$build"/quellmark-server_*.deb 2>/dev/null | head -1 || true)
[ -n "$deb" ] || fail "no quellmark-server_*.deb in '$build'; run 'make package' first"
deb=$(realpath "$deb")
echo "system-test: $deb"

[ "$(id -u)" -eq 0 ] || skip "needs root to build and boot a container"
for tool in debootstrap systemd-nspawn dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool not found (scripts/install-deps package installs it)"
done

# --- The tree: Debian 12 minbase, systemd, and the libraries the package depends on. ---------
# They are in the tree beforehand, as the container has no network: installing the package
# there shows that nothing else is needed.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep -v '^$' | sort -u)
include=$(printf '%s\n' systemd systemd-sysv $depends | sort -u | paste -sd, -)
cache=$(realpath -m "$build/system-test")
root=$cache/root
if [ ! -f "$root/.system-test-tree" ] || [ "$(cat "$root/.system-test-tree")" != "$include" ]; then
  echo "system-test: debootstrap bookworm (minbase, $include) into $root"
  rm -rf "$root" "$cache/root.new"
  mkdir -p "$cache"
  if ! timeout 900 debootstrap --variant=minbase --include="$include" bookworm "$cache/root.new" "$mirror" \
        >"$cache/debootstrap.log" 2>&1; then
    tail -5 "$cache/debootstrap.log"
    rm -rf "$cache/root.new"
    skip "debootstrap could not build a Debian 12 tree from $mirror (log: $cache/debootstrap.log)"
  fi
  # The container has no network: apt must not try to fetch anything.
  rm -rf "$cache/root.new"/var/lib/apt/lists/*
  printf '%s\n' "$include" >"$cache/root.new/.system-test-tree"
  mv "$cache/root.new" "$root"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Boots or runs the tree: changes go to a tmpfs overlay and are gone afterwards. Without
# machined (--register=no) and without a scope of its own (--keep-unit), so that the host needs
# no systemd; nspawn's own /run/systemd/nspawn must be a tmpfs, which a mount namespace of the
# run's own provides where the host's /run is not one.
nspawn=(unshare --mount --propagation private
        sh -c 'mkdir -p /run/systemd/nspawn && mount -t tmpfs -o mode=0755 tmpfs /run/systemd/nspawn && exec "$@"' nspawn
        systemd-nspawn --quiet --directory="$root" --volatile=overlay --private-network --register=no --keep-unit
        --bind="$work:/qmtest")
if ! timeout 120 "${nspawn[@]}" /bin/true </dev/null >"$work/probe.log" 2>&1; then
  skip "this machine does not let systemd-nspawn run a container: $(tail -1 "$work/probe.log")"
fi

# --- The packages: the one built, and the same again as a newer version for the upgrade. -----
cp "$deb" "$work/server.deb"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$work/unpacked"
sed -i "s/^Version: .*/Version: $version+upgrade1/" "$work/unpacked/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/unpacked" "$work/upgrade.deb" >/dev/null
rm -rf "$work/unpacked"
cp "$here/system-test-inner.sh" "$work/inner.sh"
chmod 755 "$work/inner.sh"

# Runs once the container is up; it ends the container with its own exit code.
cat >"$work/qm-test.service" <<'EOF'
[Unit]
Description=The Quellmark Server package tried as an administrator would
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/bin/sh -c '/qmtest/inner.sh >/qmtest/inner.log 2>&1; systemctl --no-block exit $$?'
EOF

echo "system-test: booting the container"
status=0
timeout 900 "${nspawn[@]}" --boot --bind-ro="$work/qm-test.service:/etc/systemd/system/qm-test.service" \
  --console=pipe -- systemd.wants=qm-test.service </dev/null >"$work/boot.log" 2>&1 || status=$?
sed 's/^/  | /' "$work/inner.log" 2>/dev/null || true
if [ ! -f "$work/inner.log" ]; then
  tail -20 "$work/boot.log" >&2
  fail "the test did not run in the container (nspawn exit code $status)"
fi
[ "$status" -eq 0 ] || fail "in the container (exit code $status)"
grep -qx 'system-test: all checks passed' "$work/inner.log" || fail "the container ended before the last check"
echo "system-test: all checks passed"
