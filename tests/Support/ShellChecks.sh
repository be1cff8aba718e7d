# Shared set-up of the host tools' shell checks, sourced by each: a scratch folder `$work` removed at
# exit, `fail` that reports a check and counts it, `expect_status` for runs that must fail with one
# line on stderr, `expect_usage_error` for the host tool's usage errors, and `finish` that reports and
# sets the script's status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
	echo "FAILED: $*" >&2
	failures=$((failures + 1))
}

# expect_status STATUS COMMAND...: the command exits with STATUS and writes exactly one line to stderr
# (kept in $work/err, its stdout in $work/out).
expect_status() {
	local expected=$1
	shift
	"$@" >"$work/out" 2>"$work/err"
	local status=$?
	[[ $status -eq $expected ]] || fail "'$*' exits with $status, not $expected"
	[[ $(wc -l <"$work/err") -eq 1 ]] || fail "'$*' writes $(wc -l <"$work/err") lines to stderr"
}

# EXPECTED=TEXT expect_usage_error ARGUMENTS...: the host tool $analyse, given the arguments, exits
# with status 2, writes nothing to stdout and one line holding TEXT to stderr.
expect_usage_error() {
	expect_status 2 "$analyse" "$@"
	[[ -s "$work/out" ]] && fail "'$*' writes to stdout"
	grep -q -- "$EXPECTED" "$work/err" || fail "'$*' says '$(cat "$work/err")', not '$EXPECTED'"
}

# finish WHAT: prints that all WHAT checks passed, or exits with 1 after any failure.
finish() {
	((failures == 0)) && echo "all $1 checks passed"
	exit $((failures > 0))
}
