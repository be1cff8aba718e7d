#!/usr/bin/env bash
# The host tool's command line: its listing, its help and its status 2 with one line on stderr.
# Usage: AnalyseTests.sh ANALYSE
set -uo pipefail
analyse=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
	echo "FAILED: $*" >&2
	failures=$((failures + 1))
}

"$analyse" --list >"$work/list" 2>"$work/err" || fail "--list exits with $?"
[[ -s "$work/err" ]] && fail "--list writes to stderr: $(cat "$work/err")"
LC_ALL=C sort -c "$work/list" 2>/dev/null || fail "--list is not sorted"
[[ $(sort -u "$work/list" | wc -l) -eq $(wc -l <"$work/list") ]] || fail "--list repeats names"
for name in Image.Analysis.DetectedObjects Image.Analysis.CRAFTTextObject Image.Analysis.FASTTextObject; do
	grep -qx "$name" "$work/list" || fail "--list does not show $name"
done

"$analyse" --help >"$work/help" || fail "--help exits with $?"
grep -q -- "--list" "$work/help" || fail "--help does not show --list"
grep -q "create" "$work/help" || fail "--help does not show the verbs"

# Each wrong command line: status 2, nothing on stdout, exactly one line on stderr.
expect_usage_error() {
	"$analyse" "$@" >"$work/out" 2>"$work/err"
	local status=$?
	[[ $status -eq 2 ]] || fail "'$*' exits with $status, not 2"
	[[ -s "$work/out" ]] && fail "'$*' writes to stdout"
	[[ $(wc -l <"$work/err") -eq 1 ]] || fail "'$*' writes $(wc -l <"$work/err") lines to stderr"
	grep -q "$EXPECTED" "$work/err" || fail "'$*' says '$(cat "$work/err")', not '$EXPECTED'"
}
EXPECTED="unknown verb: frobnicate" expect_usage_error frobnicate
EXPECTED="unknown class: Image.No.Such.Class" expect_usage_error create Image.No.Such.Class
EXPECTED="no such file: $work/missing.ini" expect_usage_error --settings "$work/missing.ini" --list
EXPECTED="no such file: $work/missing.so" expect_usage_error --module "$work/missing.so" --list
EXPECTED="unknown option: --frobnicate" expect_usage_error --frobnicate --list
EXPECTED="no verb given" expect_usage_error

# A settings file is read before the module loads; a malformed one is a run failure.
printf '[Image\\Analysis]\nLogs.AreLogsEnabled=true\n' >"$work/good.ini"
"$analyse" --settings "$work/good.ini" --list >/dev/null || fail "a good settings file fails"
printf 'no section\n' >"$work/bad.ini"
"$analyse" --settings "$work/bad.ini" --list >/dev/null 2>&1
[[ $? -eq 1 ]] || fail "a malformed settings file does not fail the run"

if [[ -s "$work/list" ]]; then
	first=$(head -n 1 "$work/list")
	"$analyse" create "$first" | grep -q "\"created\": true" || fail "create $first"
fi

((failures == 0)) && echo "all analyse checks passed"
exit $((failures > 0))
