#!/usr/bin/env bash
# analyse read-id: usage errors; a missing or damaged model fails with the error's text; with the card
# model and the painted card network of WriteReadIdTestData in a --patterns folder, the card read by
# its corners gives both fields on their painted words, --draw writes the preview, the model's own crop
# and --crop id read it too; a passport model finds no spread on the card photograph.
# Usage: AnalyseReadIdTests.sh ANALYSE WRITE_READ_ID_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$write_data" "$work" || fail "the test data is not written"
card="$work/card.png"
corners=100,80,900,80,900,585,100,585
read_id() { "$analyse" --patterns "$work/patterns" read-id "$@"; }

EXPECTED="read-id needs an image file" expect_usage_error read-id --model Card
EXPECTED="read-id needs --model NAME" expect_usage_error read-id "$card"
EXPECTED="unknown option of read-id: --page" expect_usage_error read-id --model Card --page "$corners" "$card"
EXPECTED="--crop takes id, not card" expect_usage_error read-id --model Card --crop card "$card"
EXPECTED="not both" expect_usage_error read-id --model Card --crop id --pages "$corners" "$card"
EXPECTED="--draw takes one image" expect_usage_error read-id --model Card --draw "$work/x.png" "$card" "$card"
for pages in "" ";" 1,2,3 "$corners,9" "1,,2,3,4,5,6,7,8" 100,80,900,80,900,585,100,585.5 100,80,900,80,900,585,100,x "$corners;" "$corners,"; do
	EXPECTED="--pages takes eight whole numbers a page" expect_usage_error --patterns "$work/patterns" read-id \
		--model Card --pages "$pages" "$card"
done
EXPECTED="the model Card has 1 page, --pages gives 2" expect_usage_error --patterns "$work/patterns" read-id \
	--model Card --pages "$corners;$corners" "$card"
EXPECTED="the model Passport has 2 pages, --pages gives 1" expect_usage_error --patterns "$work/patterns" \
	read-id --model Passport --pages "$corners" "$card"
EXPECTED="--crop id reads cards, and the model Passport is no card model" expect_usage_error \
	--patterns "$work/patterns" read-id --model Passport --crop id "$card"
EXPECTED="cannot read the image $work/not-an-image.png" expect_usage_error --patterns "$work/patterns" read-id \
	--model Card "$work/not-an-image.png"

expect_status 1 read_id --model Missing "$card"
grep -q "IDReader/Missing.pat" "$work/err" || fail "a missing model is not named: $(cat "$work/err")"
expect_status 1 read_id --model Broken "$card"
grep -q "Broken.pat" "$work/err" || fail "a damaged model is not named: $(cat "$work/err")"

read_id --model Card --pages "$corners" --draw "$work/preview.png" "$card" >"$work/corners.json" 2>"$work/err" ||
	fail "read-id --pages exits with $?: $(cat "$work/err")"
read_id --model Card "$card" "$card" >"$work/crop.json" 2>"$work/err" ||
	fail "read-id with the model's crop exits with $?: $(cat "$work/err")"
read_id --model Card --crop id "$card" >"$work/crop-id.json" 2>"$work/err" ||
	fail "read-id --crop id exits with $?: $(cat "$work/err")"
read_id --model Passport "$card" >"$work/passport.json" 2>"$work/err" ||
	fail "read-id with a passport model exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "read-id does not read the card"
import json, os, struct, sys
work = sys.argv[1]
truth = json.load(open(os.path.join(work, "truth.json")))
def lines(name):
    return [json.loads(line) for line in open(os.path.join(work, name))]
[read] = lines("corners.json")
assert read["image"].endswith("card.png") and read["found"] is True, read
assert read["document"] == "Card" and read["status"] == "ok", read
fields = {field["name"]: field for field in read["fields"]}
assert sorted(fields) == ["Name", "Number"], read
for name, (left, top, right, bottom) in truth["fields"].items():
    quadrangle = fields[name]["quadrangle"]
    expected = [(left, top), (right, top), (right, bottom), (left, bottom)]
    # The painted network's words are whole cells of 8 pixels of its input.
    assert all(abs(a - b) <= 10 for corner, want in zip(quadrangle, expected) for a, b in zip(corner, want)), (name, quadrangle)
    assert 0 < fields[name]["confidence"] <= 1, fields[name]
for result in lines("crop.json") + lines("crop-id.json"):
    assert result["found"] is True and result["document"] == "Card" and result["status"] == "ok", result
    assert all(field["name"] in ("Name", "Number") for field in result["fields"]), result
assert len(lines("crop.json")) == 2
assert lines("passport.json") == [{"image": os.path.join(work, "card.png"), "found": False}], lines("passport.json")
png = open(os.path.join(work, "preview.png"), "rb").read(24)
assert png[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", png[16:24])
assert width > 0 and height > 0
PYTHON

finish "read-id"
