#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test that needs the fixed port 27030 in a network namespace of its own, with its own
# loopback, so that no other program on the machine (another copy, another developer's test run)
# holds the port. Where no namespace can be made (not root, no user namespaces) the test runs as
# it is, and CTest's lock on the port keeps such tests apart.
#   in-own-network.sh COMMAND [ARGUMENTS...]
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' in-own-network "$@"
fi
exec "$@"
