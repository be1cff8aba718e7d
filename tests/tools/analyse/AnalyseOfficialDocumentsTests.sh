#!/usr/bin/env bash
# analyse build-etalon and find-document: an etalon built from a synthetic official page and four
# photographs of it is stored and found on a fifth photograph near the page's corners (and drawn);
# a blank image is "found": false; a damaged etalon fails the run with the archive's error; a missing
# file, no additional image and a missing --etalon or --out are usage errors.
# Usage: AnalyseOfficialDocumentsTests.sh ANALYSE WRITE_OFFICIAL_DOCUMENT_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$write_data" "$work" || fail "the official-document test data are not written"

"$analyse" build-etalon --out "$work/etalon.bin" "$work/page.png" "$work/photo1.png" "$work/photo2.png" \
	"$work/photo3.png" "$work/photo4.png" >"$work/built.json" 2>"$work/err" ||
	fail "build-etalon exits with $?: $(cat "$work/err")"
"$analyse" find-document --etalon "$work/etalon.bin" --draw "$work/found.png" "$work/photo5.png" \
	>"$work/found.json" 2>"$work/err" || fail "find-document exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "find-document does not find the page on the fifth photograph"
import json, math, sys
work = sys.argv[1]
built = json.loads(open(work + "/built.json").read())
assert built["etalon"].endswith("etalon.bin") and (built["width"], built["height"]) == (1000, 1400), built
assert built["points"] > 100, built
found = json.loads(open(work + "/found.json").read())
truth = json.loads(open(work + "/truth.json").read())["photo5.png"]
assert found["image"].endswith("photo5.png") and found["found"] is True, found
assert all(math.dist(c, t) < 5 for c, t in zip(found["corners"], truth)), (found, truth)
assert 0 < found["confidence"] <= 1, found
assert open(work + "/found.png", "rb").read(8) == b"\x89PNG\r\n\x1a\n"
PYTHON

# A blank image: no document, and no failure.
python3 - "$work/blank.pgm" <<'PYTHON'
import sys
open(sys.argv[1], "wb").write(b"P5 600 800 255\n" + b"\xff" * (600 * 800))
PYTHON
"$analyse" find-document --etalon "$work/etalon.bin" "$work/blank.pgm" >"$work/blank.json" 2>"$work/err" ||
	fail "find-document on a blank image exits with $?: $(cat "$work/err")"
grep -q '"found": false' "$work/blank.json" || fail "a blank image gives $(cat "$work/blank.json")"

# A negative width: the archive's error, status 1.
python3 - "$work/etalon.bin" "$work/damaged.bin" <<'PYTHON'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[3] = 0x80
open(sys.argv[2], "wb").write(data)
PYTHON
expect_status 1 "$analyse" find-document --etalon "$work/damaged.bin" "$work/photo5.png"
grep -q "ERR_BAD_ARCHIVE" "$work/err" || fail "a damaged etalon says '$(cat "$work/err")'"

EXPECTED="no such file" expect_usage_error find-document --etalon "$work/missing.bin" "$work/photo5.png"
EXPECTED="no such file" expect_usage_error build-etalon --out "$work/e.bin" "$work/page.png" "$work/missing.png"
EXPECTED="at least one additional image" expect_usage_error build-etalon --out "$work/e.bin" "$work/page.png"
EXPECTED="needs --out" expect_usage_error build-etalon "$work/page.png" "$work/photo1.png"
EXPECTED="needs --etalon" expect_usage_error find-document "$work/photo5.png"
[[ -e "$work/e.bin" ]] && fail "a refused build-etalon writes its file"

finish "build-etalon and find-document"
