#!/bin/bash
# Installs, from Debian's packages, what building nftest and running its
# tests need. Does nothing when everything is already there.
# Usage: scripts/install-deps.sh [build|test]   (default: test, which includes build)
set -euo pipefail

build_packages=(cmake make g++ libsimpleini-dev)
test_packages=(libgtest-dev e2fsprogs strace util-linux mount)

packages=("${build_packages[@]}")
[ "${1:-test}" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" = 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
