# shellcheck shell=bash
# LAVA's Debian packages for the jobs' tests and the local farm, installed
# without starting or enabling their services: lava-dispatcher enables
# lava-worker.service, and lava-server its own; the tests and the farm
# start what they need by hand, for as long as they need it. Needs root;
# sourced by scripts/install-deps.sh, lava/tests/setup.sh and lava/farm.

# shellcheck disable=SC2034 # for those who source this file
LAVA_DISPATCHER_PACKAGES=(lava-dispatcher lava-common)
# apt under the host's one lock (scripts/apt-locked).
LAVA_APT_LOCKED=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/apt-locked

# install_quietly PACKAGE...: installs what is missing (--no-install-recommends),
# with invoke-rc.d refused for the time of the install where no policy refuses
# it already, and the packages' systemd units disabled afterwards.
install_quietly() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local status=0
  if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || { echo "installing ${missing[*]} needs root" >&2; return 1; }
    local policy=/usr/sbin/policy-rc.d made_policy=
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\n# nftest: no service starts while LAVA is installed.\nexit 101\n' >"$policy"
      chmod 0755 "$policy"
      made_policy=1
    fi
    echo "Installing: ${missing[*]}"
    "$LAVA_APT_LOCKED" apt-get update -qq &&
      "$LAVA_APT_LOCKED" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
    [ -z "$made_policy" ] || rm -f "$policy"
  fi
  # systemctl disables a unit without a running systemd too.
  local unit
  for unit in lava-worker lava-server-gunicorn lava-scheduler lava-publisher lava-celery-worker; do
    if [ -e "/etc/systemd/system/multi-user.target.wants/$unit.service" ]; then
      systemctl disable --quiet "$unit.service" 2>/dev/null || true
    fi
  done
  return "$status"
}
