#!/bin/sh
# Runs the listening road's address tests in network namespaces of their own (no root needed: a
# user namespace): this side has the address 198.51.100.1 on a veth link, the namespace "peer" on
# the other end has 198.51.100.2, a computer of its own as far as the addresses go.
# Usage: agent_address_netns.sh path/to/kestrin_unit_tests
set -eu
tests=$1
exec unshare -rnm sh -eu -c '
  mount -t tmpfs none /run
  mkdir -p /run/netns
  ip netns add peer
  ip link set lo up
  ip link add v0 type veth peer name v1 netns peer
  ip addr add 198.51.100.1/24 dev v0
  ip link set v0 up
  ip -n peer addr add 198.51.100.2/24 dev v1
  ip -n peer link set v1 up
  ip -n peer link set lo up
  KESTRIN_PEER_NETNS=/run/netns/peer exec "$0" --gtest_also_run_disabled_tests \
    --gtest_filter="AgentAddress.DISABLED_*"
' "$tests"
