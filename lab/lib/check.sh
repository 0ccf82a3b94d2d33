# Checks on the host of what a board left on its eMMC image (ext2/ext4),
# done on a copy: e2fsck -fy replays the journal as the next mount would
# (e2fsck -n would not, and shows the state before recovery).

# image_snapshot IMAGE DIR: repairs a copy of IMAGE in DIR/copy.img and puts
# its settings file in DIR/settings (absent if the file is), the file's
# modification time in DIR/settings-mtime (seconds.nanoseconds) and the
# root directory's entries in DIR/root-names, "INODE NAME" a line, and
# e2fsck's output in DIR/fsck.log. Sets FSCK_STATUS. With REPAIRED, the
# repaired copy is moved there (the disk as a boot that runs e2fsck -y
# first would mount it), else removed.
image_snapshot() {
  local image=$1 dir=$2 repaired=${3:-}
  mkdir -p "$dir"
  rm -f "$dir/settings"
  cp --sparse=always "$image" "$dir/copy.img"
  FSCK_STATUS=0
  e2fsck -fy "$dir/copy.img" >"$dir/fsck.log" 2>&1 || FSCK_STATUS=$?
  debugfs -R "dump $NFTEST_SETTINGS_PATH $dir/settings" "$dir/copy.img" >/dev/null 2>&1 || true
  # " mtime: 0xSECONDS:0xEXTRA -- date", EXTRA the nanoseconds shifted left by 2.
  local seconds extra
  read -r seconds extra < <(debugfs -R "stat $NFTEST_SETTINGS_PATH" "$dir/copy.img" 2>/dev/null |
    sed -n 's/^ *mtime: 0x\([0-9a-f]*\):\([0-9a-f]*\) .*/\1 \2/p') || true
  if [ -n "$extra" ]; then
    printf '%d.%09d\n' "0x$seconds" $((0x$extra >> 2)) >"$dir/settings-mtime"
  else
    : >"$dir/settings-mtime"
  fi
  # "ls -p" prints /inode/mode/uid/gid/name/size/ per entry.
  debugfs -R "ls -p /" "$dir/copy.img" 2>/dev/null | awk -F/ 'NF >= 6 {print $2, $6}' >"$dir/root-names"
  if [ -n "$repaired" ]; then mv "$dir/copy.img" "$repaired"; else rm -f "$dir/copy.img"; fi
}

# fsck_repairs DIR: the problems e2fsck fixed on image_snapshot's copy (its
# answers "yes"), but the free blocks and inodes counts, which ext4 leaves
# for e2fsck to correct after any cut; a journal's replay alone is none.
fsck_repairs() {
  awk '/\? yes/ && last !~ /count wrong/ {n++} NF {last = $0} END {print n + 0}' "$1/fsck.log"
}

# saved_identity DIR: "INODE MTIME MD5" of the settings file of
# image_snapshot's DIR, as lab/guest/watch-saves reports a save.
saved_identity() {
  echo "$(awk -v name="${NFTEST_SETTINGS_PATH##*/}" '$2 == name {print $1}' "$1/root-names") $(cat "$1/settings-mtime")" \
    "$(from_run_section "$1/settings" | md5sum | cut -d ' ' -f 1)"
}

# check_settings ORIGINAL FILE: empty output when FILE is whole: ORIGINAL's
# bytes (the other software's sections) first, then nothing or a run log
# section whose every line is a pass or failure entry; else what is wrong.
check_settings() {
  local original=$1 file=$2 size
  [ -f "$file" ] || { echo "the settings file is gone"; return 0; }
  size=$(stat -c %s "$original")
  cmp -s -n "$size" "$original" "$file" ||
    { echo "other software's sections damaged (file of $(stat -c %s "$file") bytes)"; return 0; }
  local rest
  local header="[$NFTEST_RUN_SECTION]"
  rest=$(od -An -c -j "$size" -N $((${#header} + 3)) "$file" | tr -d ' ')
  [ -z "$rest" ] || [ "$rest" = "\\n\\n$header\\n" ] || { echo "unexpected bytes after the other sections: $rest"; return 0; }
  local bad
  bad=$(malformed_run_log_lines "$file" | head -n 3)
  [ -z "$bad" ] || echo "malformed run log lines: $bad"
}

# stray_copies DIR: the number of the save's temporary files in the root.
stray_copies() { grep -cE -- "$(re "$NFTEST_TEMP_SUFFIX")\$" "$1/root-names" || true; }
