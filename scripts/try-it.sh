#!/bin/bash
# Runs the real nftest for about ten seconds on a throwaway 64 MiB root file
# system and prints the settings file it leaves there. Needs root (it mounts
# a tmpfs in a private mount namespace and chroots into it); nothing outside
# that throwaway root is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" != 0 ]; then exec sudo "$0" "$@"; fi
if [ -z "${NFTEST_IN_NAMESPACE:-}" ]; then
  scripts/install-deps.sh build
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build -j "$(nproc)" --target nftest
  NFTEST_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

. build/names.sh
root=$(mktemp -d /tmp/nftest-try.XXXXXX)
trap 'umount -l "$root" 2>/dev/null; rmdir "$root"' EXIT
mount -t tmpfs -o size=64m,mode=0755 nftest-try "$root"
install -m 0755 build/nftest "$root/nftest"
printf '; settings of the device\n\n[network]\nip=192.168.1.20\n' >"$root$NFTEST_SETTINGS_PATH"

echo "Running nftest on a 64 MiB tmpfs root for 10 seconds..."
chroot "$root" /nftest &
pid=$!
sleep 10
kill "$pid"
wait "$pid" 2>/dev/null || true
settings=$root$NFTEST_SETTINGS_PATH
lines=$(wc -l <"$settings")
echo "--- $NFTEST_SETTINGS_PATH after the run ($lines lines) ---"
if [ "$lines" -le 40 ]; then
  cat "$settings"
else
  head -n 20 "$settings"
  echo "... ($((lines - 25)) more lines) ..."
  tail -n 5 "$settings"
fi
echo "--- $(grep -cF " = $NFTEST_PASS_MESSAGE" "$settings") pass entries," \
  "$(grep -cF -e " = $NFTEST_ERR_MESSAGE" -e " = $NFTEST_READ_ERR_MESSAGE" -e " = $NFTEST_EXCEPTION_MESSAGE" "$settings" || true) failure entries ---"
