#!/bin/bash
# The options of both programs say the same wherever they are listed: in
# --help, in the manual page as man renders it, and for nftest-report in
# doc/nftest-report.md's list. Each listing is read into lines of
# "SPELLINGS: WHAT IT DOES" (the description's lines joined) and compared.
# The build makes --help's and the manual page's from one table
# (cmake/options.cmake); the doc's is written by hand.
# nftest's --help is read from the file the build made of it, which
# e2e.*.command_line compares with what the binary prints: the program is
# never run outside a throwaway root.
# nftest-report --version is checked here too (nftest's in command_line).
# Usage: tests/options.sh NFTEST_REPORT BUILD_DIR SOURCE_DIR
set -euo pipefail
report=$1 build=$2 source=$3
command -v man >/dev/null || { echo "SKIPPED: man is not installed (man-db)"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../cmake/names.sh.in
. "$build/names.sh"

# Joins an option's lines and squeezes its spaces.
squeeze() { awk '{$1 = $1; print}'; }

# help_options: from a usage text, the lines "  SPELLINGS  TEXT" (or the
# spellings alone on a line) and the deeper-indented lines after them.
help_options() {
  awk '
    /^  -/ { if (item != "") print item
             line = substr($0, 3); i = index(line, "  ")
             item = (i ? substr(line, 1, i - 1) ": " substr(line, i) : line ":"); next }
    item != "" && /^    +[^ ]/ { item = item " " $0; next }
    { if (item != "") print item; item = "" }
    END { if (item != "") print item }' | squeeze
}

# man_options PAGE: the OPTIONS section of PAGE as man renders it, on a
# line wide enough that no paragraph wraps: a tag at 7 columns, its
# paragraph at 14 on the next line, or beside the tag where the tag is
# shorter than 7 characters.
man_options() {
  LC_ALL=C MANWIDTH=1000 MAN_KEEP_FORMATTING='' man -l "$1" 2>/dev/null | col -bx | awk '
    function flush() {
      if (tag == "") return
      if (text == "") {  # the paragraph beside the tag
        text = substr(tag, 8); tag = substr(tag, 1, 7); sub(/ +$/, "", tag)
      }
      print tag ": " text; tag = ""; text = ""
    }
    /^[A-Z]/ { flush(); on = ($0 == "OPTIONS"); next }
    !on { next }
    /^       [^ ]/ { flush(); tag = substr($0, 8); next }
    /^              [^ ]/ && tag != "" { text = text " " $0; next }
    /^ *$/ { next }
    { flush(); print "unexpected line: " $0 }
    END { flush() }' | squeeze
}

# doc_options FILE: the list under "## Options": "- `SPELLINGS`: TEXT",
# continued on lines indented by two spaces.
doc_options() {
  awk '
    /^## / { on = ($0 == "## Options"); next }
    !on { next }
    /^- `[^`]+`: / { if (item != "") print item
                     i = index(substr($0, 4), "`")
                     item = substr($0, 4, i - 1) ":" substr($0, i + 5); next }
    item != "" && /^  [^ ]/ { item = item " " $0; next }
    { if (item != "") print item; item = "" }
    END { if (item != "") print item }' "$1" | squeeze
}

# same NAME WHAT-A TEXT-A WHAT-B TEXT-B: fails where the two listings differ.
same() {
  [ -n "$3" ] || fail "$1: $2 lists no option"
  [ "$3" = "$5" ] || fail "$1: $2 and $4 differ:
$(diff <(echo "$3") <(echo "$5") || true)"
}

help=$(help_options <"$build/nftest.usage")
same nftest "--help" "$help" "the manual page" "$(man_options "$build/deploy/nftest.1")"
help=$("$report" --help | help_options)
same nftest-report "--help" "$help" "the manual page" "$(man_options "$build/deploy/nftest-report.1")"
same nftest-report "--help" "$help" "doc/nftest-report.md" "$(doc_options "$source/doc/nftest-report.md")"
status=0
version=$("$report" --version) || status=$?
[ "$status" = 0 ] && [ "$version" = "nftest-report $NFTEST_VERSION" ] ||
  fail "nftest-report --version: status $status, printed '$version'"
echo "PASS: the options of --help, the manual pages and doc/nftest-report.md agree"
