#!/bin/sh
# Runs a Windows test program under Wine: run_under_wine.sh <program> [arguments...]
# Wine hands the Unix standard error of the program to every process that the program starts, and
# those to theirs, Wine's console hosts among them. A console host that Wine leaves behind (it
# does, now and then, when a console program is killed while it starts) would hold ctest's pipe,
# and ctest would wait for it until the test's timeout. The program's standard error therefore
# goes through a file, which is copied to ours once the program has ended.
errors=$(mktemp) || exit 1
/usr/lib/wine/wine64 "$@" 2>"$errors"
status=$?
cat "$errors" >&2
rm -f "$errors"
exit $status
