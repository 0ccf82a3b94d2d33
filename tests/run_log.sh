# Reading the run log from shell, shared by the end-to-end tests, the lab's
# checks of a board's disk and the boards' own scripts (POSIX sh). Needs the
# fixed names (cmake/names.sh.in) sourced first.

# re TEXT: TEXT as an extended regular expression that matches only itself.
re() { printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g'; }

# run_log_section FILE: the run log's lines, after its section's header (in
# any letter case) up to the next section.
run_log_section() {
  awk -v header="[$NFTEST_RUN_SECTION]" '/^\[/{inrun = (tolower($0) == tolower(header)); next} inrun' "$1"
}

# from_run_section FILE: FILE from the first line that begins with the run
# log's header on: what the virtual boards hash to tell saves apart.
from_run_section() {
  awk -v header="[$NFTEST_RUN_SECTION]" 'index($0, header) == 1 {on = 1} on' "$1"
}

# failure_messages_re: the messages of every kind of failure entry (a
# refused write, an exception, a block read back wrong), as one extended
# regular expression.
failure_messages_re() {
  printf '(%s|%s|%s)' "$(re "$NFTEST_ERR_MESSAGE")" "$(re "$NFTEST_EXCEPTION_MESSAGE")" "$(re "$NFTEST_READ_ERR_MESSAGE")"
}

# malformed_run_log_lines FILE: the lines of the run log that are neither a
# pass entry (key of at least three digits) nor a failure entry (at least
# four); nothing for a well-formed log.
malformed_run_log_lines() {
  run_log_section "$1" |
    grep -Ev "^([0-9]{3,} = $(re "$NFTEST_PASS_MESSAGE")[0-9]+|[0-9]{4,} = $(failure_messages_re)[0-9]+)\$" ||
    true
}
