#!/bin/bash
# build_fails.sh BUILD_DIR CONTROL PROBE TEXT: the target CONTROL (a probe
# with the library it may use) builds, and PROBE (the same probe with a
# library that may not use it) fails to build with TEXT in its errors: the
# layering of the libraries (doc/layout.md) is held by the build itself.
set -uo pipefail
build=$1 control=$2 probe=$3 text=$4
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake --build "$build" --target "$control" >"$log" 2>&1 || {
  cat "$log"
  echo "FAIL: the control $control does not build: the probe itself is wrong"
  exit 1
}
if cmake --build "$build" --target "$probe" >"$log" 2>&1; then
  echo "FAIL: $probe builds: a library reaches one it may not use"
  exit 1
fi
grep -qF -- "$text" "$log" || {
  cat "$log"
  echo "FAIL: $probe failed, but not with '$text'"
  exit 1
}
echo "PASS: $probe fails to build: $(grep -F -m1 -- "$text" "$log")"
