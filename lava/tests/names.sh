#!/bin/bash
# lava/nftest.sh spells out the fixed names it needs (it runs on boards,
# without the build's names file): each must be the build's, from
# src/formats/fixed_names.h.
set -euo pipefail
. "$(dirname "$0")/../../lab/lib/common.sh"
script=$REPO_DIR/lava/nftest.sh
checked=0
while IFS= read -r line; do
  name=${line%%=*}
  value=$(eval "printf '%s' ${line#*=}")
  [ -n "${!name+set}" ] || fail "$script: $name is no fixed name of the build"
  [ "$value" = "${!name}" ] || fail "$script: $name is '$value', the build's is '${!name}'"
  checked=$((checked + 1))
done < <(grep -E "^NFTEST_[A-Z_]+='" "$script")
[ "$checked" -gt 0 ] || fail "$script defines no NFTEST_ name"
note "$script: its $checked fixed names are the build's"
