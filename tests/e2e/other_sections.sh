#!/bin/bash
# A settings file with other software's sections, keys and comments keeps all
# of them while the run log grows in its own section, which comes last.
# Argument: the root's file system, tmpfs or ext4.
. "$(dirname "$0")/lib.sh"

fs=${1:-tmpfs}
if [ "$fs" = tmpfs ]; then make_root tmpfs 32m; else make_root ext4 64m -b 4096; fi

cat >"$SETTINGS" <<'INI'
; Device settings. Written by the application; edit with care.

[network]
ip=192.168.1.20
; the gateway of the lab
gateway = 192.168.1.1

[app]
Name=qzApp
Volume = 7
INI
start_nftest
wait_for_passes 3
stop_nftest

expected='; Device settings. Written by the application; edit with care.


[network]
ip = 192.168.1.20

; the gateway of the lab
gateway = 192.168.1.1


[app]
Name = qzApp
Volume = 7


['"$NFTEST_RUN_SECTION"']'
head -n 16 "$SETTINGS" | diff <(echo "$expected") - || fail "the other sections changed"
check_single_run
if [ "$fs" = tmpfs ]; then
  # tmpfs grants every free block: the fill never comes up short.
  [ -z "$(failure_entries)" ] || fail "failure entries on tmpfs: $(failure_entries)"
fi
# A kill during a save leaves its temporary file, never more than one.
[ "$(stray_temporaries)" -le 1 ] || fail "more than one temporary file beside the settings file"
echo "PASS: $(pass_entries) passes logged on $fs, other sections intact"
