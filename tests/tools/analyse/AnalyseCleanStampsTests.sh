#!/usr/bin/env bash
# analyse clean-stamps: usage errors; without the network, or with a truncated one, the run fails
# before it writes anything; with the tests' tiny network (every pixel cleaned to 255 - its L) the
# whole page, a rectangle of it and its gray copy (cleaned as colour) come out as expected. With the
# shipped network (models/), the committed held-out stamped page comes out with its stamps' pixels
# paper-white and its text kept; that network cut short in a --patterns folder fails with the
# archive error before anything is written.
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
grep -q "reaches past the 300 x 200 image" "$work/err" || fail "a region past the image says $(cat "$work/err")"
[[ -e "$work/o.png" ]] && fail "clean-stamps with a region past the image writes its output"

sample="$(dirname "$0")/data/stamped-page"
"$analyse" clean-stamps "$sample.png" "$work/shipped.png" >"$work/out" 2>"$work/err" ||
	fail "clean-stamps with the shipped network exits with $?: $(cat "$work/err")"
"$data" shares "$work/shipped.png" "$sample.clean.png" "$sample.coverage.png" 0.9 >"$work/shares" ||
	fail "the shipped network leaves the stamped page with $(cat "$work/shares")"

models="$(dirname "$0")/../../../models"
mkdir -p "$work/cut"
head -c $(($(stat -c %s "$models/StampCleaner.cnnmodel") / 2)) "$models/StampCleaner.cnnmodel" >"$work/cut/StampCleaner.cnnmodel"
expect_status 1 "$analyse" --patterns "$work/cut" clean-stamps "$sample.png" "$work/cut.png"
grep -q "StampCleaner.cnnmodel" "$work/err" && grep -q "file exception\|ERR_BAD_ARCHIVE\|ends too soon" "$work/err" ||
	fail "clean-stamps with the cut network says $(cat "$work/err")"
[[ -e "$work/cut.png" ]] && fail "clean-stamps with the cut network writes its output"

finish "clean-stamps"
