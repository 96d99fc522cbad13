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
dumps=$state/dumps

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
# Waits until the service runs again under a main process other than $1.
restarted_from() {
  wait_for sh -c "[ \"\$(systemctl is-active $unit)\" = active ] && [ \"\$(systemctl show -p MainPID --value $unit)\" != 0 ] && [ \"\$(systemctl show -p MainPID --value $unit)\" != $1 ]"
}
# A player from 127.0.0.2 is turned away with the line of the ban set below, and nothing else.
banned() {
  perl -MSocket=:all -e '
    socket(my $s, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.2"))) or die "bind: $!";
    connect($s, pack_sockaddr_in(27030, inet_aton("127.0.0.1"))) or die "connect: $!";
    my $got = "";
    local $SIG{ALRM} = sub { die "no end of the connection: $got\n" };
    alarm 10;
    while (sysread($s, my $buffer, 4096)) { $got .= $buffer; }
    print $got;' >/tmp/banned.out 2>&1 || return 1
  grep -qaF 'You are banned from this server: kept ban' /tmp/banned.out && ! grep -qaF 'Welcome' /tmp/banned.out
}
# What a named player is greeted with holds the operator's status, host and settings.
greeted_as_set() {
  local greeting
  greeting=$(probe --name Kept)
  for line in 'c gamehost: 192.0.2.9:27017' 'g status: 3Running' 's settings: Voice: kept'; do
    grep -qxF "$line" <<<"$greeting" || { echo "$greeting"; return 1; }
  done
}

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
for u in $unit.service $unit.socket; do
  [ "$(systemctl is-enabled $u || true)" = disabled ] || fail "installing enabled $u"
  [ "$(systemctl is-active $u || true)" = inactive ] || fail "installing started $u"
done
getent passwd quellmark >/dev/null || fail "no system user quellmark"
getent group quellmark-dumps >/dev/null || fail "no group quellmark-dumps"
for u in $unit.service $unit.socket; do
  systemd-analyze verify --man=no /usr/lib/systemd/system/$u >/tmp/verify.log 2>&1 && ! grep -q quellmark /tmp/verify.log \
    || { cat /tmp/verify.log; fail "systemd-analyze verify $u"; }
done

step "systemctl enable --now: the socket and the service"
timeout 60 systemctl enable --now $unit || fail "systemctl enable --now"
[ "$(systemctl is-active $unit)" = active ] || fail "not active"
[ "$(systemctl is-enabled $unit.socket)" = enabled ] && [ "$(systemctl is-active $unit.socket)" = active ] \
  || fail "the socket is not enabled and active with the service"
[ "$(stat -c '%a %U %G' $state)" = "711 quellmark quellmark" ] || fail "state directory: $(stat -c '%a %U %G' $state)"
[ "$(stat -c '%a %U %G' $dumps)" = "2770 quellmark quellmark-dumps" ] || fail "dump directory: $(stat -c '%a %U %G' $dumps)"
probe | grep -qxF 'w welcome: Welcome to this Quellmark server !' || fail "no welcome for a player"
logged "the players' socket comes from systemd (quellmark-server.socket)" || fail "the socket was not handed over"
security=$(systemd-analyze security --no-pager $unit 2>&1 | tail -1)
echo "systemd-analyze security: $security"
exposure=$(sed -n 's/.*exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security")
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 1.4) }' || fail "exposure above 1.4: $security"

step "a game's user in the group quellmark-dumps drops a dump; the players hear the host; it cannot operate"
useradd --create-home --groups quellmark-dumps gamer
runuser -u gamer -- sh -c "printf 'Connection accepted by 192.0.2.7:27015\r\n' >$dumps/condump000.txt" \
  || fail "the game's user cannot write a dump"
wait_for test ! -e $dumps/condump000.txt || fail "the dump was not picked up"
probe --name Ann | grep -qxF 'c gamehost: 192.0.2.7:27015' || fail "a player did not hear the host: $(probe --name Ann)"
logged '192.0.2.7:27015' || fail "the journal does not tell the host"
status=0
runuser -u gamer -- timeout 30 quellmark-ctl status >/tmp/ctl.out 2>&1 || status=$?
[ "$status" = 3 ] && grep -q 'Permission denied' /tmp/ctl.out \
  || fail "quellmark-ctl as the game's user: exit $status: $(cat /tmp/ctl.out)"
if runuser -u gamer -- touch $state/written-by-gamer 2>/dev/null; then fail "the game's user may write the state directory"; fi

step "a member of the group quellmark operates the service with quellmark-ctl; nobody else may"
[ "$(stat -c '%a %G' /run/quellmark-server/control)" = "660 quellmark" ] \
  || fail "control socket: $(stat -c '%a %G' /run/quellmark-server/control 2>&1)"
useradd --create-home --groups quellmark lead
runuser -u lead -- timeout 30 quellmark-ctl host 192.0.2.8:27016 >/dev/null || fail "quellmark-ctl host as a member"
probe --name Bo | grep -qxF 'c gamehost: 192.0.2.8:27016' || fail "a player did not hear the host set by quellmark-ctl"
logged 'control socket (user lead (uid' || fail "the audit line does not name the user"
useradd --create-home stranger
status=0
runuser -u stranger -- timeout 30 quellmark-ctl status >/tmp/ctl.out 2>&1 || status=$?
[ "$status" = 3 ] && grep -q 'Permission denied' /tmp/ctl.out \
  || fail "quellmark-ctl as a user outside the group: exit $status: $(cat /tmp/ctl.out)"

step "options from /etc/default/quellmark-server; systemctl reload takes a file only when it changed"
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
printf 'Voice: kept\r\n' | quellmark-ctl settings - >/dev/null || fail "quellmark-ctl settings"
timeout 60 systemctl reload $unit || fail "systemctl reload"
wait_for logged 'the --settings file is unchanged; the settings text set while the server ran stays' \
  || fail "reload of an unchanged file did not say the text set stays"
probe | grep -qxF 's settings: Voice: kept' || fail "reload replaced the text set by quellmark-ctl: $(probe)"

step "a stranger's bind loop runs from here on; a player who connects during a restart is greeted"
rm -f /tmp/stop-binding /tmp/stranger-got /tmp/stranger-tries
chmod 1777 /tmp
runuser -u stranger -- perl -MSocket=:all -e '
  my $deadline = time + 600;
  my $tries = 0;
  until (-e "/tmp/stop-binding" || time > $deadline) {
    for my $at ([AF_INET, pack_sockaddr_in(27030, INADDR_ANY())],
                [AF_INET, pack_sockaddr_in(27030, INADDR_LOOPBACK())],
                [AF_INET6, pack_sockaddr_in6(27030, IN6ADDR_ANY())]) {
      socket(my $s, $at->[0], SOCK_STREAM, 0) or next;
      setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1);
      ++$tries;
      if (bind($s, $at->[1]) && listen($s, 5)) {
        open(my $f, ">>", "/tmp/stranger-got"); print $f "bound\n"; close $f;
      }
      close $s;
    }
    select(undef, undef, undef, 0.005);
  }
  open(my $f, ">", "/tmp/stranger-tries"); print $f "$tries\n"; close $f;' &
binder=$!
trap 'touch /tmp/stop-binding' EXIT
# Restarts count towards the unit's start limit (5 in a minute); these steps restart it often.
systemctl reset-failed $unit $unit.socket
pid=$(main_pid $unit)
(for i in $(seq 20); do timeout 30 quellmark-probe --wait 3 --no-stdin >/tmp/during.$i 2>&1 & sleep 0.1; done; wait) &
players=$!
timeout 60 systemctl restart $unit || fail "systemctl restart"
wait $players
for i in $(seq 20); do
  grep -qxF 'w welcome: Welcome to this Quellmark server !' /tmp/during.$i \
    || fail "player $i connecting during the restart was not greeted: $(cat /tmp/during.$i)"
done
[ "$(main_pid $unit)" != "$pid" ] || fail "the server was not restarted"
# With the server stopped, systemd still holds the port: a player who connects starts it.
systemctl stop $unit 2>/dev/null
[ "$(systemctl is-active $unit || true)" != active ] || fail "still active after systemctl stop"
timeout 30 quellmark-probe --wait 3 --no-stdin --name Waiter | grep -qxF 'w welcome: Welcome to this Quellmark server !' \
  || fail "a player connecting to the stopped server was not greeted"
[ "$(systemctl is-active $unit)" = active ] || fail "a player's connection did not start the server"

step "the operator's status, host and settings and a ban are kept across a crash, side by side"
systemctl reset-failed $unit $unit.socket
quellmark-ctl host 192.0.2.9:27017 >/dev/null || fail "quellmark-ctl host"
greeted_as_set || fail "not as set before the crash"
# The bans file is written under the unit's sandbox (ProtectProc=invisible, ProtectSystem=strict).
quellmark-ctl ban 127.0.0.2 --reason "kept ban" >/dev/null || fail "quellmark-ctl ban"
wait_for test -s $state/bans.txt || fail "the ban was not written to $state/bans.txt"
[ "$(stat -c '%a %U' $state/bans.txt)" = "600 quellmark" ] || fail "bans.txt: $(stat -c '%a %U' $state/bans.txt)"
if logged 'the bans cannot be kept'; then fail "the bans could not be written: $(journalctl -q -u $unit | grep 'cannot be kept')"; fi
banned || fail "a player from the banned address was not turned away: $(cat /tmp/banned.out)"
pid=$(main_pid $unit)
kill -SEGV "$pid"
restarted_from "$pid" || fail "the server did not come back after a crash: $(systemctl show -p ActiveState,SubState,Result $unit)"
greeted_as_set || fail "what the operator set was lost in the crash"
logged 'kept state taken up from /var/lib/quellmark-server/kept-state' || fail "the start did not log the kept state"
logged '1 ban kept in /var/lib/quellmark-server/bans.txt' || fail "the start did not log the kept ban"
banned || fail "the ban was lost in the crash: $(cat /tmp/banned.out)"

step "an upgrade restarts it, and keeps what the operator set"
systemctl reset-failed $unit $unit.socket
pid=$(main_pid $unit)
apt_get install /qmtest/upgrade.deb || fail "apt-get install (upgrade)"
restarted_from "$pid" || fail "the upgrade did not restart the server"
[ "$(systemctl is-enabled $unit)" = enabled ] && [ "$(systemctl is-enabled $unit.socket)" = enabled ] \
  || fail "the upgrade disabled the service or its socket"
grep -q '^QUELLMARK_OPTS=' /etc/default/quellmark-server || fail "the upgrade lost /etc/default/quellmark-server"
greeted_as_set || fail "what the operator set was lost in the upgrade"
banned || fail "the ban was lost in the upgrade: $(cat /tmp/banned.out)"
quellmark-ctl forget >/dev/null || fail "quellmark-ctl forget"
[ ! -e $state/kept-state ] || fail "forget left $state/kept-state"
[ -s $state/bans.txt ] || fail "forget removed the bans"
quellmark-ctl unban 127.0.0.2 >/dev/null || fail "quellmark-ctl unban"
probe | grep -qxF 'w welcome: Welcome to this Quellmark server !' || fail "no welcome after the unban"

step "the stranger never got the port"
touch /tmp/stop-binding
wait $binder || fail "the stranger's bind loop failed"
tries=$(cat /tmp/stranger-tries 2>/dev/null || echo 0)
[ ! -e /tmp/stranger-got ] || fail "the stranger's loop bound port 27030 ($(wc -l </tmp/stranger-got) times)"
[ "$tries" -gt 100 ] || fail "the stranger's loop tried only $tries times"
echo "the stranger tried $tries binds"

step "a second instance without the socket fails systemctl start at once, and is given up"
# The same unit under another name gets no socket from systemd; a directory of its own in /run
# (RuntimeDirectory= is removed when a unit stops) and no kept state.
sed -e 's/^Description=.*/Description=a second Quellmark Server/' -e 's|--state-dir /var/lib/quellmark-server||' \
    -e 's|/run/quellmark-server/|/run/quellmark-second/|' -e 's/^RuntimeDirectory=.*/RuntimeDirectory=quellmark-second/' \
    /usr/lib/systemd/system/$unit.service >/etc/systemd/system/quellmark-second.service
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

step "a configuration error (exit code 2) is not retried; a --dir out of the service's reach is named so"
mkdir -p /etc/systemd/system/quellmark-second.service.d /srv/dumps
for options in "--welcome /nonexistent" "--dir /srv/dumps --port 27031" \
               "--control /run/quellmark-second/control --control-group no-such-group" "--control /etc/passwd"; do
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
[ -f /etc/passwd ] && grep -q '^root:' /etc/passwd || fail "/etc/passwd was touched"
rmdir /srv/dumps
rm -rf /etc/systemd/system/quellmark-second.service /etc/systemd/system/quellmark-second.service.d
systemctl reset-failed quellmark-second 2>/dev/null || true
systemctl daemon-reload

step "root operates while 64 idle clients of a member hold the places; they are gone after 60 s"
rm -f /tmp/idle-connected /tmp/idle-result
runuser -u lead -- perl -MIO::Socket::UNIX -MIO::Select -e '
  my @open;
  for (1 .. 64) {
    push @open, IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => "/run/quellmark-server/control")
      or die "connection $_: $!";
  }
  open(my $f, ">", "/tmp/idle-connected"); close $f;
  my $started = time;
  my $select = IO::Select->new(@open);
  while ($select->count && time - $started < 90) {
    for my $s ($select->can_read(1)) {
      my $got = sysread($s, my $buffer, 4096);
      $select->remove($s) unless $got;
    }
  }
  open($f, ">", "/tmp/idle-result"); print $f (64 - $select->count), " closed after ", time - $started, " s\n"; close $f;' &
idler=$!
wait_for test -e /tmp/idle-connected || fail "the member could not open 64 control connections"
quellmark-ctl status >/tmp/ctl.out 2>&1 || fail "root could not operate beside 64 idle clients: $(cat /tmp/ctl.out)"
# The member's next client finds no place: a refused connection (3), and the log names who holds them.
status=0
runuser -u lead -- timeout 30 quellmark-ctl status >/tmp/ctl.out 2>&1 || status=$?
[ "$status" = 3 ] && grep -q 'too many control clients (64 are connected)' /tmp/ctl.out \
  || fail "the member's 65th client was not refused as a connection (exit code $status): $(cat /tmp/ctl.out)"
wait_for logged 'all 64 places are taken (held by user lead (uid' \
  || fail "the refusal does not say who holds the places: $(journalctl --no-pager -q -u $unit | grep refused | tail -2)"
wait $idler || true
grep -q '^64 closed after' /tmp/idle-result || fail "the idle clients were not all ended: $(cat /tmp/idle-result 2>&1)"
echo "idle clients: $(cat /tmp/idle-result)"
logged 'dropped: idle for 60 s' || fail "the idle clients' end is not logged"

step "removing it stops it and its socket"
apt_get remove quellmark-server || fail "apt-get remove"
[ "$(systemctl is-active $unit || true)" != active ] || fail "still running after the removal"
[ "$(systemctl is-active $unit.socket || true)" != active ] || fail "the socket still listens after the removal"
if grep -qx quellmark-serve /proc/[0-9]*/comm 2>/dev/null; then fail "a quellmark-server process is left"; fi
# The probe went with the package: bash's own connection.
if (exec 3<>/dev/tcp/127.0.0.1/27030) 2>/dev/null; then fail "port 27030 still answers after the removal"; fi

step "purging it leaves the system user and groups, and nothing else"
apt_get purge quellmark-server || fail "apt-get purge"
rm -rf /etc/quellmark-server  # the administrator's own file
systemctl daemon-reload
left=$(find / -xdev \( -path /qmtest -o -path /proc -o -path /sys \) -prune -o -name '*quellmark*' -print)
[ -z "$left" ] || fail "left after the purge: $left"
getent passwd quellmark >/dev/null && getent group quellmark >/dev/null && getent group quellmark-dumps >/dev/null \
  || fail "the purge removed the user quellmark or its groups"
orphans=$(find / -xdev \( -path /qmtest -o -path /proc -o -path /sys \) -prune -o \( -nouser -o -nogroup \) -print)
[ -z "$orphans" ] || fail "files of a removed user are left: $orphans"

step "installed again, it comes up disabled and stopped, with the same user"
uid=$(id -u quellmark)
apt_get install /qmtest/server.deb || fail "apt-get install (again)"
[ "$(systemctl is-enabled $unit || true)" = disabled ] || fail "a reinstallation came up enabled"
[ "$(systemctl is-active $unit || true)" = inactive ] || fail "a reinstallation started the service"
[ "$(id -u quellmark)" = "$uid" ] || fail "the reinstallation made another user quellmark"
apt_get purge quellmark-server || fail "apt-get purge (again)"

echo "system-test: all checks passed"
