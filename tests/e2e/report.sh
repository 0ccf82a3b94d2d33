#!/bin/bash
# nftest-report on settings files that the real program wrote in throwaway
# roots, each case a run (or two) cut off by a kill at a known save:
#   tmpfs: clean passes; a short write in the first pass; a read-back refused
#          in the first pass; a clean second run over a longer first one; a
#          second run with a short write over a clean first one (the choice
#          at entry 0 is ambiguous); all of them as a rack's table and as
#          test cases read by BusyBox's shell; a fake sysfs, and the storage
#          shown only for the device's own run or a sysfs named; a FIFO; and
#          no file is written.
#   ext4:  every pass ends with a refused write at much the same block, and
#          every test case passes.
# The JSON is checked field by field. Needs NFTEST_REPORT_BIN besides NFTEST_BIN.
. "$(dirname "$0")/lib.sh"

fs=${1:?usage: report.sh tmpfs|ext4}
[ -x "${NFTEST_REPORT_BIN:-}" ] || fail "NFTEST_REPORT_BIN=${NFTEST_REPORT_BIN:-} is not executable"
command -v python3 >/dev/null || fail "python3 is not installed"
CASES=$WORK/cases
mkdir -p "$CASES"

report() {
  if [ -n "${NFTEST_EMULATOR:-}" ]; then "$NFTEST_EMULATOR" "$NFTEST_REPORT_BIN" "$@"; else "$NFTEST_REPORT_BIN" "$@"; fi
}

# run_passes N [strace options...]: runs the program until it has saved N
# passes; the rename of save N+1 is refused and the program killed there.
run_passes() {
  local passes=$1
  shift
  # strace tampers only with calls it traces.
  start_traced -e trace=write,rename,renameat,renameat2 "$@" \
    -e inject=rename,renameat,renameat2:error=EIO:signal=KILL:when=$((passes + 1))
  wait "$NFTEST_PID" 2>/dev/null || true
  NFTEST_PID=
  kill_programs_in_root
  [ ! -s "$WORK/stderr" ] || fail "the program printed to stderr: $(head -c 300 "$WORK/stderr")"
}
# The fill's write #9 is refused: block 8 of the first pass (fill_faults.sh has the count).
SHORT_WRITE=(-e inject=write:error=EIO:when=9)
# The first pass's read-back cannot read its block 0: the first read of the
# scratch file fails, and so does the read of that block alone that follows
# it. Only calls on the scratch file (by its path outside the root, as its
# descriptors show it to strace) and on the save's copy are traced, so that
# the loader's own reads count for nothing; a later -e trace replaces an
# earlier one.
READ_REFUSED=(-P "$SCRATCH" -P "$NFTEST_SETTINGS_PATH$NFTEST_TEMP_SUFFIX"
  -e trace=write,rename,renameat,renameat2,pread64 -e inject=pread64:error=EIO:when=1..2)

# expect_cases FILE... -- EXIT CASES: runs the report with --cases on the
# files and checks its exit status and that it prints CASES, one per line.
expect_cases() {
  local files=() status=0
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  report --cases "${files[@]}" >"$WORK/case_lines" || status=$?
  [ "$status" = "$2" ] || fail "--cases ${files[*]}: exit status $status, expected $2: $(cat "$WORK/case_lines")"
  [ "$(cat "$WORK/case_lines")" = "$3" ] || fail "--cases ${files[*]}: got
$(cat "$WORK/case_lines")
expected
$3"
}

# expect_json FILE EXIT CHECKS...: runs the report with --json on FILE and
# checks its exit status and, for each CHECK "PATH=VALUE" (PATH a Python
# subscript of the file's object such as ['latest_run']['passes'], VALUE a
# Python expression), that field.
expect_json() {
  local file=$1 want=$2 status=0
  shift 2
  report --json "$file" >"$WORK/report.json" || status=$?
  [ "$status" = "$want" ] || fail "$(basename "$file"): exit status $status, expected $want: $(cat "$WORK/report.json")"
  python3 "$(dirname "$0")/json_fields.py" "$WORK/report.json" "$@" || fail "$(basename "$file"): JSON fields differ (above)"
}

fresh_settings() { printf '[app]\nk = v\n' >"$SETTINGS"; }
keep_as() { cp "$SETTINGS" "$CASES/$1.ini"; }

case $fs in
  tmpfs)
    make_root tmpfs 32m

    fresh_settings
    run_passes 4
    keep_as clean
    expect_json "$CASES/clean.ini" 0 "['status']='ok'" "['latest_run']['passes']=4" "['latest_run']['entries']=4" \
      "['latest_run']['failures']=[]" "['latest_run']['usual_block']=None" "['latest_run']['outliers']=[]" \
      "['earlier_runs']=[]" "['ambiguous']=[]" "['foreign_keys']=0"

    fresh_settings
    run_passes 5 "${SHORT_WRITE[@]}"
    keep_as short_write
    failure="{'entry': 0, 'pass': 1, 'kind': 'err', 'block': 8}"
    expect_json "$CASES/short_write.ini" 1 "['latest_run']['passes']=5" "['latest_run']['entries']=6" \
      "['latest_run']['failures']=[$failure]" "['latest_run']['usual_block']=None" \
      "['latest_run']['outliers']=[dict($failure, reason='refused_without_usual_block')]" \
      "['earlier_runs']=[]" "['ambiguous']=[]"

    fresh_settings
    run_passes 3 "${READ_REFUSED[@]}"
    keep_as read_refused
    failure="{'entry': 0, 'pass': 1, 'kind': 'read', 'block': 0}"
    expect_json "$CASES/read_refused.ini" 1 "['latest_run']['passes']=3" "['latest_run']['entries']=4" \
      "['latest_run']['failures']=[$failure]" "['latest_run']['usual_block']=None" \
      "['latest_run']['outliers']=[dict($failure, reason='data_lost')]"

    # First run: err P1 ... P8 (entries 0-8); the second: P1 P2 P3, whose key
    # 000 is new. Only the second reading of entry 0 continues.
    fresh_settings
    run_passes 8 "${SHORT_WRITE[@]}"
    run_passes 3
    keep_as clean_over_longer
    expect_json "$CASES/clean_over_longer.ini" 0 "['latest_run']['passes']=3" "['latest_run']['entries']=3" \
      "['latest_run']['failures']=[]" "['latest_run']['outliers']=[]" \
      "['earlier_runs']=[{'first_entry': 0, 'last_entry': 8, 'last_pass': 8}]" "['ambiguous']=[]"

    # First run: P1 ... P8; the second: err P1 P2 P3, whose key 0000 is new.
    # Entry 0 reads either way: as the second run, or as a run of one pass
    # over an earlier err P1 P2 P3. The key added later wins.
    fresh_settings
    run_passes 8
    run_passes 3 "${SHORT_WRITE[@]}"
    keep_as failing_over_longer
    failure="{'entry': 0, 'pass': 1, 'kind': 'err', 'block': 8}"
    expect_json "$CASES/failing_over_longer.ini" 1 "['latest_run']['passes']=3" "['latest_run']['entries']=4" \
      "['latest_run']['failures']=[$failure]" \
      "['earlier_runs']=[{'first_entry': 0, 'last_entry': 7, 'last_pass': 8}]" \
      "['ambiguous']=[{'entry': 0, 'chosen_key': '0000', 'other_key': '000', 'other_last_entry': 0, 'other_passes': 1}]"

    # A rack: one line per board, worst first, a missing file and a file
    # without a run log among them; the worst exit status wins. Then each
    # board's block.
    printf '[app]\nk = v\n' >"$CASES/no_run_log.ini"
    status=0
    report "$CASES"/*.ini "$CASES/missing.ini" >"$WORK/table" || status=$?
    [ "$status" = 2 ] || fail "table: exit status $status, expected 2"
    head -n 1 "$WORK/table" | grep -Eq '^BOARD +VERDICT +PASSES +WRITTEN +FIRST FAILURE +WRITE +READ BACK +LOST SAVES +FAILURES$' ||
      fail "table: its head: $(cat "$WORK/table")"
    for name in clean short_write clean_over_longer failing_over_longer; do
      [ "$(count_lines "^$name +(pass|fail) +[0-9]+ " "$WORK/table")" = 1 ] || fail "table: no line for $name: $(cat "$WORK/table")"
      [ "$(count_lines "^$CASES/$name.ini$" "$WORK/table")" = 1 ] || fail "table: no block of $name: $(cat "$WORK/table")"
    done
    for name in no_run_log missing; do
      [ "$(count_lines "^$name +unreadable +- " "$WORK/table")" = 1 ] || fail "table: $name: $(cat "$WORK/table")"
    done
    grep -q "^board missing: unreadable (settings file: cannot open: " "$WORK/table" || fail "table: missing: $(cat "$WORK/table")"
    # Files alone: no bytes, throughput or lost saves; the failures apart from the usual end.
    grep -Eq "^short_write +fail +5 +- +pass 1, err +- +- +- +1 outlier, 0 at the usual end$" "$WORK/table" ||
      fail "table: short_write: $(cat "$WORK/table")"
    grep -Eq "^read_refused +fail +3 +- +pass 1, read err +- +- +- +1 outlier, 0 at the usual end$" "$WORK/table" ||
      fail "table: read_refused: $(cat "$WORK/table")"
    grep -Eq "^clean +pass +4 +- +none +- +- +- +0 outliers, 0 at the usual end$" "$WORK/table" ||
      fail "table: clean: $(cat "$WORK/table")"
    # Worst first: the unreadable ones after those that failed, before those that passed.
    order=$(sed -n '2,/^$/p' "$WORK/table" | awk 'NF {print $2}' | uniq | tr '\n' ' ')
    [ "$order" = "fail unreadable pass " ] || fail "table: verdicts in the order $order: $(cat "$WORK/table")"

    # The same files as test cases, one by one and together.
    expect_cases "$CASES/clean.ini" -- 0 "passes pass 4 passes
outliers pass 0 outliers
verdict pass"
    expect_cases "$CASES/read_refused.ini" -- 1 "passes pass 3 passes
read-err-outliers fail 1 entries
first-failure-pass fail 1 pass
first-failure-block fail 0 block
outliers fail 1 outliers
verdict fail"
    expect_cases "$CASES/missing.ini" -- 2 "passes fail 0 passes
outliers skip
verdict fail"
    # A board farm's test shell reads them with BusyBox's sh and read alone.
    busybox=$(command -v busybox) || fail "busybox is not installed"
    status=0
    report --cases "$CASES"/*.ini "$CASES/missing.ini" >"$WORK/case_lines" || status=$?
    [ "$status" = 2 ] || fail "--cases of all: exit status $status, expected 2"
    "$busybox" sh -c 'while read -r name result measurement units; do
        case $name in *[!A-Za-z0-9._-]*|"") echo "bad name: $name"; continue ;; esac
        case $result in pass|fail|skip) ;; *) echo "bad result: $name $result" ;; esac
        case $measurement in
          "") [ -z "$units" ] || echo "units without a measurement: $name $units" ;;
          *[!0-9]*) echo "bad measurement: $name $measurement" ;;
          *) [ -n "$units" ] || echo "a measurement without units: $name" ;;
        esac
        echo "$result" >>"$1"
      done' sh "$WORK/results" <"$WORK/case_lines" >"$WORK/bad"
    [ ! -s "$WORK/bad" ] || fail "--cases: $(cat "$WORK/bad")"
    [ "$(wc -l <"$WORK/results")" = "$(wc -l <"$WORK/case_lines")" ] || fail "--cases: the shell read $(wc -l <"$WORK/results") lines"
    # Each board's names begin with its name, the same however many boards are given.
    grep -qx "read_refused-read-err-outliers fail 1 entries" "$WORK/case_lines" &&
      grep -qx "read_refused-first-failure-block fail 0 block" "$WORK/case_lines" &&
      grep -qx "missing-outliers skip" "$WORK/case_lines" &&
      [ "$(tail -n 1 "$WORK/case_lines")" = "verdict fail" ] ||
      fail "--cases of all: $(cat "$WORK/case_lines")"
    [ -z "$(cut -d ' ' -f 1 "$WORK/case_lines" | sort | uniq -d)" ] || fail "--cases of all: names repeat: $(cat "$WORK/case_lines")"
    status=0
    report "$CASES/clean.ini" "$CASES/short_write.ini" >/dev/null || status=$?
    [ "$status" = 1 ] || fail "clean and short_write: exit status $status, expected 1"

    # The eMMC health of a fake sysfs, by option and by environment.
    sys=$WORK/sys
    mkdir -p "$sys/block/mmcblk0/device" "$sys/block/mmcblk0boot0/device"
    printf 'MMC\n' >"$sys/block/mmcblk0/device/type"
    printf '0x02 0x0b\n' >"$sys/block/mmcblk0/device/life_time"
    printf '0x03\n' >"$sys/block/mmcblk0/device/pre_eol_info"
    printf 'DG4008\n' >"$sys/block/mmcblk0/device/name"
    printf '0x000045\n' >"$sys/block/mmcblk0/device/manfid"
    printf '01/2019\n' >"$sys/block/mmcblk0/device/date"
    emmc="{'device': 'mmcblk0', 'type': 'MMC', 'life_time': '0x02 0x0b', 'life_time_a': '10-20%',
      'life_time_b': 'exceeded', 'pre_eol_info': '0x03', 'pre_eol': 'urgent', 'name': 'DG4008',
      'manfid': '0x000045', 'date': '01/2019'}"
    NFTEST_REPORT_SYSFS=$sys expect_json "$CASES/clean.ini" 0 "['storage']=[$emmc]"
    report --sysfs "$sys" "$CASES/clean.ini" >"$WORK/text"
    grep -q 'mmcblk0: name DG4008, manufacturer 0x000045, date 01/2019' "$WORK/text" &&
      grep -q 'life time used: type A 10-20%, type B exceeded' "$WORK/text" && grep -q 'pre-EOL: urgent' "$WORK/text" ||
      fail "storage text: $(cat "$WORK/text")"
    NFTEST_REPORT_SYSFS=$WORK/nothing expect_json "$CASES/clean.ini" 0 "['storage']=[]"
    # Files given were copied from boards: no storage of this machine's
    # unless --sysfs or the variable names a sysfs. Without a file, the
    # device's own run (here in the throwaway root) shows its own.
    report "$CASES/clean.ini" >"$WORK/text"
    ! grep -q '^storage' "$WORK/text" || fail "this machine's storage for a file given: $(cat "$WORK/text")"
    NFTEST_REPORT_SYSFS=$sys report "$CASES/clean.ini" >"$WORK/text"
    grep -q 'mmcblk0: name DG4008' "$WORK/text" || fail "no storage with NFTEST_REPORT_SYSFS: $(cat "$WORK/text")"
    install -m 0755 "$NFTEST_REPORT_BIN" "$ROOT/nftest-report"
    # shellcheck disable=SC2046
    chroot "$ROOT" $(program | sed 's|/nftest$|/nftest-report|') >"$WORK/text" || true
    grep -q "^  latest run: 3 passes" "$WORK/text" && grep -qx 'storage: no eMMC in /sys/block' "$WORK/text" ||
      fail "the device's own run: $(cat "$WORK/text")"
    rm "$ROOT/nftest-report"

    # A FIFO is refused at once, not waited on.
    mkfifo "$WORK/fifo"
    status=0
    timeout 20 "${NFTEST_EMULATOR:-env}" "$NFTEST_REPORT_BIN" "$WORK/fifo" >"$WORK/text" || status=$?
    [ "$status" = 2 ] || fail "FIFO: exit status $status, expected 2: $(cat "$WORK/text")"

    # Nothing was written: every case file is as it was left.
    (cd "$CASES" && sha256sum ./*.ini) >"$WORK/sums"
    report "$CASES"/*.ini >/dev/null || true
    report --json "$CASES"/*.ini >/dev/null || true
    (cd "$CASES" && sha256sum -c --quiet "$WORK/sums") || fail "the report changed a file"
    [ -z "$(find "$CASES" -newer "$WORK/sums")" ] || fail "the report wrote: $(find "$CASES" -newer "$WORK/sums")"
    ;;
  ext4)
    make_root ext4 64m -b 4096
    fresh_settings
    run_passes 3
    keep_as ext4
    blocks=$(failure_entries | awk '{print $2}' | tr '\n' ' ')
    read -r b1 b2 b3 <<<"$blocks"
    [ -n "${b3:-}" ] || fail "ext4: expected a refused write in each of 3 passes: $(run_section)"
    usual=$(printf '%s\n' "$b1" "$b2" "$b3" | sort -n | sed -n 2p)
    expect_json "$CASES/ext4.ini" 0 "['latest_run']['passes']=3" "['latest_run']['entries']=6" \
      "['latest_run']['failures']=[{'entry': 0, 'pass': 1, 'kind': 'err', 'block': $b1},
        {'entry': 2, 'pass': 2, 'kind': 'err', 'block': $b2}, {'entry': 4, 'pass': 3, 'kind': 'err', 'block': $b3}]" \
      "['latest_run']['usual_block']=$usual" "['latest_run']['outliers']=[]" "['earlier_runs']=[]"
    # Refused writes at the reserve are the fill's usual end: one case holds them, and every case passes.
    expect_cases "$CASES/ext4.ini" -- 0 "passes pass 3 passes
err-entries pass 3 entries
outliers pass 0 outliers
verdict pass"
    ;;
  *) fail "unknown case $fs" ;;
esac
echo "PASS: $fs: the report reads the runs the program left"
