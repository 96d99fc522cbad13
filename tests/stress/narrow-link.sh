#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test in a network namespace of its own, with a veth pair to a second namespace (named,
# so that the test can make sockets there) whose traffic from the test's side is shaped to
# 4 Mbit/s: readers over there sit behind a narrow link of their own, the rest of the test on its
# own loopback does not. The test gets QUELLMARK_NARROW_NETNS (the second namespace's file) and
# QUELLMARK_NARROW_ADDRESS (the test's side of the pair, 198.18.0.1, an address of the range
# kept for benchmarks). Needs root; exits 77 (skipped) where the namespaces cannot be made.
#   narrow-link.sh TEST-EXECUTABLE [ARGUMENTS...]
[ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null || { echo "narrow-link: needs root and network namespaces" >&2; exit 77; }
command -v ip >/dev/null 2>&1 && command -v tc >/dev/null 2>&1 || { echo "narrow-link: needs ip and tc (iproute2)" >&2; exit 77; }
far=quellmark-narrow-$$
ip netns add "$far" || exit 77
trap 'ip netns delete "$far" 2>/dev/null' EXIT
trap 'exit 130' INT TERM
unshare -n sh -c '
  far=$1; shift
  ip link set lo up &&
  ip link add qmnear type veth peer name qmfar netns "$far" &&
  ip addr add 198.18.0.1/30 dev qmnear && ip link set qmnear up &&
  ip -n "$far" addr add 198.18.0.2/30 dev qmfar && ip -n "$far" link set qmfar up &&
  ip -n "$far" link set lo up &&
  tc qdisc add dev qmnear root tbf rate 4mbit burst 32kb latency 2s || exit 77
  QUELLMARK_NARROW_NETNS=/run/netns/$far QUELLMARK_NARROW_ADDRESS=198.18.0.1 "$@"' narrow-link "$far" "$@"
