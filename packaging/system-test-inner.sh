#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The part of system-test.sh that runs inside the booted container, as root, with systemd as
# PID 1 and no network but loopback. /qmtest holds server.deb and upgrade.deb (the same, with
# a higher version). Each step prints a line; the first check that fails ends the run.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
apt=(timeout 300 apt-get -y -q --no-install-recommends -o Dpkg::Options::=--force-confold)
unit=quellmark-server
state=/var/lib/quellmark-server

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*"
  journalctl --no-pager -n 40 -u 'quellmark*' || true
  exit 1
}
# Runs its arguments every 0.2 s until they succeed, for at most 20 s.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}
# apt-get, its output shown only when it fails.
apt_get() { "${apt[@]}" "$@" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; return 1; }; }
probe() { timeout 30 quellmark-probe --wait 1 --no-stdin "$@" 2>&1; }
main_pid() { systemctl show -p MainPID --value "$1"; }
logged() { journalctl --no-pager -q -u "$unit" | grep -qF -- "$1"; }

step "the server package alone: no GUI library comes with it"
dpkg-query -W -f='${Package}\n' | sort >/tmp/before
apt_get install /qmtest/server.deb || fail "apt-get install"
dpkg-query -W -f='${Package}\n' | sort >/tmp/after
added=$(comm -13 /tmp/before /tmp/after | paste -sd' ' -)
[ "$added" = quellmark-server ] || fail "installing added more than quellmark-server: $added"
for library in libqt6gui6 libqt6widgets6 libx11-6 libgl1; do
  if dpkg-query -W "$library" >/dev/null 2>&1; then fail "$library is installed"; fi
done
libraries=$(ldd /usr/bin/quellmark-server)
if grep -q 'not found\|libQt6Gui\|libQt6Widgets' <<<"$libraries"; then fail "ldd: $libraries"; fi
[ "$(systemctl is-enabled $unit || true)" = disabled ] || fail "installing enabled the service"
[ "$(systemctl is-active $unit || true)" = inactive ] || fail "installing started the service"
getent passwd quellmark >/dev/null || fail "no system user quellmark"

step "systemctl enable --now"
timeout 60 systemctl enable --now $unit || fail "systemctl enable --now"
[ "$(systemctl is-active $unit)" = active ] || fail "not active"
[ "$(stat -c '%a %U %G' $state)" = "2770 quellmark quellmark" ] || fail "state directory: $(stat -c '%a %U %G' $state)"
probe | grep -qxF 'w welcome: Welcome to this Quellmark server !' || fail "no welcome for a player"
echo "systemd-analyze security: $(systemd-analyze security --no-pager $unit 2>&1 | tail -1)"

step "a game's user in the group quellmark drops a dump; the players hear the host"
useradd --create-home --groups quellmark gamer
runuser -u gamer -- sh -c "printf 'Connection accepted by 192.0.2.7:27015\r\n' >$state/condump000.txt" \
  || fail "the game's user cannot write a dump"
wait_for test ! -e $state/condump000.txt || fail "the dump was not picked up"
probe --name Ann | grep -qxF 'c gamehost: 192.0.2.7:27015' || fail "a player did not hear the host: $(probe --name Ann)"
logged '192.0.2.7:27015' || fail "the journal does not tell the host"

step "a member of the group quellmark operates the service with quellmark-ctl; nobody else may"
[ "$(stat -c '%a %G' /run/quellmark-server/control)" = "660 quellmark" ] \
  || fail "control socket: $(stat -c '%a %G' /run/quellmark-server/control 2>&1)"
runuser -u gamer -- timeout 30 quellmark-ctl host 192.0.2.8:27016 >/dev/null || fail "quellmark-ctl host as a member"
probe --name Bo | grep -qxF 'c gamehost: 192.0.2.8:27016' || fail "a player did not hear the host set by quellmark-ctl"
useradd --create-home stranger
if runuser -u stranger -- timeout 30 quellmark-ctl status >/dev/null 2>&1; then
  fail "quellmark-ctl worked for a user outside the group"
fi

step "options from /etc/default/quellmark-server; systemctl reload"
mkdir -p /etc/quellmark-server
printf 'Voice: A\r\n' >/etc/quellmark-server/settings.txt
echo 'QUELLMARK_OPTS="--settings /etc/quellmark-server/settings.txt"' >>/etc/default/quellmark-server
timeout 60 systemctl restart $unit || fail "systemctl restart"
probe | grep -qxF 's settings: Voice: A' || fail "QUELLMARK_OPTS not used: $(probe)"
pid=$(main_pid $unit)
printf 'Voice: B\r\n' >/etc/quellmark-server/settings.txt
timeout 60 systemctl reload $unit || fail "systemctl reload"
wait_for logged 'settings sent: Voice: B' || fail "reload did not send the new settings"
[ "$(systemctl is-active $unit)" = active ] && [ "$(main_pid $unit)" = "$pid" ] || fail "reload restarted the server"

step "a second instance on the same port fails systemctl start at once, and is given up"
sed 's/^Description=.*/Description=a second Quellmark Server/' /usr/lib/systemd/system/$unit.service \
  >/etc/systemd/system/quellmark-second.service
systemctl daemon-reload
if timeout 30 systemctl start quellmark-second; then fail "systemctl start of a second instance succeeded"; fi
# Restarted every 2 s until the start limit (5 starts in 60 s) trips; then it stays failed.
gave_up() { [ "$(systemctl show -p SubState --value quellmark-second)" = failed ]; }
sleep 1
for _ in 1 2 3; do wait_for gave_up && break; done
gave_up || fail "the second instance is still restarted: $(systemctl show -p SubState,NRestarts quellmark-second)"
restarts=$(systemctl show -p NRestarts --value quellmark-second)
sleep 3
gave_up && [ "$(systemctl show -p NRestarts --value quellmark-second)" = "$restarts" ] \
  || fail "the second instance is restarted after the start limit: $(systemctl show -p SubState,NRestarts quellmark-second)"
[ "$restarts" -le 5 ] || fail "restarted $restarts times"
[ "$(systemctl is-active $unit)" = active ] || fail "the first instance stopped"

step "a wrong option (exit code 2) is not retried; a --dir out of the service's reach is named so"
mkdir -p /etc/systemd/system/quellmark-second.service.d /srv/dumps
for options in "--welcome /nonexistent" "--dir /srv/dumps --port 27031"; do
  printf '[Service]\nExecStart=\nExecStart=/usr/bin/quellmark-server --headless %s\n' "$options" \
    >/etc/systemd/system/quellmark-second.service.d/wrong.conf
  systemctl daemon-reload
  systemctl reset-failed quellmark-second
  if timeout 30 systemctl start quellmark-second; then fail "a start with $options succeeded"; fi
  sleep 3
  [ "$(systemctl show -p NRestarts --value quellmark-second)" = 0 ] \
    || fail "$options was retried: $(systemctl show -p NRestarts,Result quellmark-second)"
  [ "$(systemctl show -p ExecMainStatus --value quellmark-second)" = 2 ] || fail "$options did not end with 2"
done
journalctl --no-pager -q -u quellmark-second | grep -qF "quellmark-server: --dir '/srv/dumps': not accessible: hidden or read-only for the service" \
  || fail "the read-only --dir is not named as such: $(journalctl --no-pager -q -u quellmark-second | tail -3)"
rmdir /srv/dumps
rm -rf /etc/systemd/system/quellmark-second.service /etc/systemd/system/quellmark-second.service.d
systemctl reset-failed quellmark-second 2>/dev/null || true
systemctl daemon-reload

step "an upgrade restarts it"
pid=$(main_pid $unit)
apt_get install /qmtest/upgrade.deb || fail "apt-get install (upgrade)"
wait_for test "$(systemctl is-active $unit)" = active || fail "not active after the upgrade"
[ "$(main_pid $unit)" != "$pid" ] || fail "the upgrade did not restart the server"
[ "$(systemctl is-enabled $unit)" = enabled ] || fail "the upgrade disabled the service"
grep -q '^QUELLMARK_OPTS=' /etc/default/quellmark-server || fail "the upgrade lost /etc/default/quellmark-server"

step "removing it stops it"
apt_get remove quellmark-server || fail "apt-get remove"
[ "$(systemctl is-active $unit || true)" != active ] || fail "still running after the removal"
if grep -qx quellmark-serve /proc/[0-9]*/comm 2>/dev/null; then fail "a quellmark-server process is left"; fi
# The probe went with the package: bash's own connection.
if (exec 3<>/dev/tcp/127.0.0.1/27030) 2>/dev/null; then fail "port 27030 still answers after the removal"; fi

step "purging it leaves nothing"
apt_get purge quellmark-server || fail "apt-get purge"
rm -rf /etc/quellmark-server  # the administrator's own file
systemctl daemon-reload
left=$(find / -xdev \( -path /qmtest -o -path /proc -o -path /sys \) -prune -o -name '*quellmark*' -print)
[ -z "$left" ] || fail "left after the purge: $left"
if getent passwd quellmark >/dev/null || getent group quellmark >/dev/null; then fail "the user or group quellmark is left"; fi
orphans=$(find / -xdev \( -path /qmtest -o -path /proc -o -path /sys \) -prune -o \( -nouser -o -nogroup \) -print)
[ -z "$orphans" ] || fail "files of a removed user are left: $orphans"

step "installed again, it comes up disabled and stopped"
apt_get install /qmtest/server.deb || fail "apt-get install (again)"
[ "$(systemctl is-enabled $unit || true)" = disabled ] || fail "a reinstallation came up enabled"
[ "$(systemctl is-active $unit || true)" = inactive ] || fail "a reinstallation started the service"
apt_get purge quellmark-server || fail "apt-get purge (again)"

echo "system-test: all checks passed"
