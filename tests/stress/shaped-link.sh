#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test inside a network namespace of its own, whose loopback is shaped to 20 Mbit/s with
# an MTU of 1500 (with loopback's 64 KB packets the kernel itself aborts connections on a shaped
# link). Needs root or user namespaces; exits 77 (skipped) where a namespace cannot be made.
#   shaped-link.sh TEST-EXECUTABLE [ARGUMENTS...]
unshare -n true 2>/dev/null || { echo "shaped-link: cannot make a network namespace here" >&2; exit 77; }
exec unshare -n sh -c '
  ip link set lo up && ip link set lo mtu 1500 &&
  tc qdisc add dev lo root tbf rate 20mbit burst 64kb latency 2s || exit 77
  QUELLMARK_SHAPED_LINK=1 exec "$@"' shaped-link "$@"
