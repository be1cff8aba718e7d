#!/usr/bin/env bash
# analyse clean-stamps: usage errors; without the network, or with a truncated one, the run fails
# before it writes anything; with the tests' tiny network (every pixel cleaned to 255 - its L) the
# whole page, a rectangle of it and its gray copy (cleaned as colour) come out as expected.
# Usage: AnalyseCleanStampsTests.sh ANALYSE WRITE_STAMP_CLEANER_TEST_DATA
set -uo pipefail
analyse=$1
data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$data" write "$work" || fail "the test data are not written"
mkdir -p "$work/empty"
settings() {
	printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/$1" >"$work/$1.ini"
	echo "$work/$1.ini"
}

EXPECTED="needs an image file and an output file" expect_usage_error clean-stamps "$work/page.png"
EXPECTED="unknown option of clean-stamps: --frame" expect_usage_error clean-stamps --frame "$work/page.png" "$work/o.png"
EXPECTED="no such file" expect_usage_error clean-stamps "$work/missing.png" "$work/o.png"
for region in 1,2,3 1,2,3,4,5 a,b,c,d 1,2,3,4, 5,5,5,9 "" 1,,3,4; do
	EXPECTED="--region" expect_usage_error clean-stamps "$work/page.png" "$work/o.png" --region "$region"
done
EXPECTED="--region" expect_usage_error clean-stamps "$work/page.png" "$work/o.png" --region

for folder in empty truncated; do
	expect_status 1 "$analyse" --settings "$(settings $folder)" clean-stamps "$work/page.png" "$work/o.png"
	grep -q "StampCleaner.cnnmodel" "$work/err" || fail "clean-stamps with the $folder folder does not name the network: $(cat "$work/err")"
	[[ -e "$work/o.png" ]] && fail "clean-stamps with the $folder folder writes its output"
	[[ -s "$work/out" ]] && fail "clean-stamps with the $folder folder prints $(cat "$work/out")"
done

ini=$(settings patterns)
# A gray scan is cleaned as colour.
"$analyse" --settings "$ini" clean-stamps "$work/gray.png" "$work/gray-out.png" >"$work/out" 2>"$work/err" ||
	fail "clean-stamps on a gray image exits with $?: $(cat "$work/err")"
"$data" compare "$work/gray-out.png" "$work/expected-gray.png" || fail "the cleaned gray page is not 255 - L"

"$analyse" --settings "$ini" clean-stamps "$work/page.png" "$work/whole.png" >"$work/whole.json" 2>"$work/err" ||
	fail "clean-stamps exits with $?: $(cat "$work/err")"
grep -q '"size": \[300, 200\]' "$work/whole.json" || fail "clean-stamps prints $(cat "$work/whole.json")"
"$data" compare "$work/whole.png" "$work/expected.png" || fail "the cleaned page is not 255 - L"

"$analyse" --settings "$ini" clean-stamps "$work/page.png" "$work/region.png" --region 20,30,120,90 \
	>"$work/region.json" 2>"$work/err" || fail "clean-stamps --region exits with $?: $(cat "$work/err")"
grep -q '"size": \[300, 200\]' "$work/region.json" || fail "clean-stamps --region prints $(cat "$work/region.json")"
"$data" compare "$work/region.png" "$work/expected-region.png" || fail "the rectangle is not cleaned alone"

expect_status 1 "$analyse" --settings "$ini" clean-stamps "$work/page.png" "$work/o.png" --region 250,150,350,190
[[ -e "$work/o.png" ]] && fail "clean-stamps with a region past the image writes its output"

finish "clean-stamps"
