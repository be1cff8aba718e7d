#!/usr/bin/env bash
# analyse writing-type: its usage errors, the task option reaching the module, and the writing type of
# a rendered page of Latin text with the model package's networks.
# Usage: AnalyseWritingTypeTests.sh ANALYSE RENDER
set -uo pipefail
analyse=$1
render=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$render" --seed 100003 --count 1 --kind page "$work/rendered" >/dev/null || fail "the renderer fails"
page="$work/rendered/100003.png"

for assignment in "WritingType.UnknownThreshold" "WritingType.UnknownThreshold=" "=0.5" \
	"WritingType.UnknownThreshold=half" "WritingType.UnknownThreshold=0.5x"; do
	EXPECTED="--option needs Name=Value with a number as the value, not $assignment" \
		expect_usage_error writing-type --option "$assignment" "$page"
done
EXPECTED="--allowed needs writing types" expect_usage_error writing-type --allowed Hebrew,Latin "$page"
EXPECTED="--allowed needs writing types" expect_usage_error writing-type --allowed Unknown "$page"
EXPECTED="--option needs a value" expect_usage_error writing-type "$page" --option
EXPECTED="writing-type needs an image file" expect_usage_error writing-type --allowed Thai
EXPECTED="unknown option of writing-type: --one-pass" expect_usage_error writing-type --one-pass "$page"

run() {
	"$analyse" writing-type "$@" >"$work/out" 2>"$work/err" || fail "writing-type $* exits with $?: $(cat "$work/err")"
	cat "$work/out"
}
# One allowed type is the answer; the page's Latin text among all types; no score passes a threshold
# above 1.
run --allowed " thai" "$page" | grep -q "^{\"image\": \"$page\", \"writing_type\": \"Thai\", \"objects\": [0-9]*}$" ||
	fail "writing-type --allowed Thai does not answer Thai: $(cat "$work/out")"
run "$page" | grep -q '"writing_type": "CyrillicGreekLatin"' ||
	fail "writing-type does not find Latin text on the rendered page: $(cat "$work/out")"
run --option WritingType.UnknownThreshold=1.5 "$page" | grep -q '"writing_type": "Unknown"' ||
	fail "writing-type does not apply the unknown threshold: $(cat "$work/out")"
[[ $(run "$page" "$page" | wc -l) -eq 2 ]] || fail "writing-type does not print one line per image"

finish "writing-type"
