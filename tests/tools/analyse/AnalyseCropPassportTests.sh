#!/usr/bin/env bash
# analyse crop-passport: with a patterns folder that lacks the keypoint network the run fails naming
# it; with a fixed-keypoint network on a rendered spread it prints both pages as JSON (--no-verify: the
# crop's own answer) and writes their upright image. Mode 0 and, in other modes, --verify print the
# post-classifier's type: a spread of type 0 keeps its pages, one of type 2 has none (both confidences
# 0, the spread written unchanged); without the post-classifier's network the run fails naming it.
# Usage: AnalyseCropPassportTests.sh ANALYSE WRITE_PASSPORT_CROP_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

mkdir -p "$work/no-networks" "$work/networks"
"$write_data" "$work/networks" "$work/spread.png" || fail "the passport-crop test data are not written"

# The empty folder alone, without the repository's package (which ships the network).
printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/no-networks" >"$work/only.ini"
expect_status 1 "$analyse" --settings "$work/only.ini" crop-passport "$work/spread.png"
grep -q "Image.PassportCrop.6Points.cnnmodel" "$work/err" ||
	fail "crop-passport without networks does not name the file: $(cat "$work/err")"

"$analyse" --patterns "$work/networks" crop-passport --no-verify "$work/spread.png" --out "$work/pages.png" >"$work/pages.json" 2>"$work/err" ||
	fail "crop-passport exits with $?: $(cat "$work/err")"
python3 - "$work/pages.json" "$work/pages.png" <<'PYTHON' || fail "crop-passport does not give the pages or their image"
import json, struct, sys
result = json.loads(open(sys.argv[1]).read())
assert result["mode"] == 0 and "type" not in result
first, second = result["pages"]
assert first["confidence"] == 1 and second["confidence"] == 1
assert first["corners"][0] == [39, 59], first
assert first["corners"][3] == second["corners"][0] and first["corners"][2] == second["corners"][1]
header = open(sys.argv[2], "rb").read(24)
assert header[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", header[16:24])
# Pages 320 wide (single-precision keypoints: 360 - 39), 1.42 times as high, one under the other.
assert width == first["corners"][1][0] - first["corners"][0][0] and height == 2 * round(width * 1.42), (width, height)
PYTHON

# A relative patterns folder is the folder under the working directory, not passed over for the
# package's network.
(cd "$work" && "$analyse" --patterns networks crop-passport --no-verify spread.png) >"$work/relative.json" 2>"$work/err" ||
	fail "crop-passport with a relative patterns folder exits with $?: $(cat "$work/err")"
grep -q '"corners": \[\[39, 59\]' "$work/relative.json" ||
	fail "crop-passport with a relative patterns folder does not use its network: $(cat "$work/relative.json")"

# The post-classifier judges the same spread, by default in mode 0: a passport, then none; in mode 4
# only when asked.
for kind in passport none; do
	cp "$work/networks/Image.PassportCrop.6Points.cnnmodel" "$work/networks/$kind/"
	"$analyse" --patterns "$work/networks/$kind" crop-passport "$work/spread.png" --out "$work/$kind.png" \
		>"$work/$kind.json" 2>"$work/err" || fail "crop-passport ($kind) exits with $?: $(cat "$work/err")"
	"$analyse" --patterns "$work/networks/$kind" crop-passport --mode 4 --verify "$work/spread.png" \
		>"$work/$kind-4.json" 2>"$work/err" || fail "crop-passport --mode 4 --verify ($kind) exits with $?: $(cat "$work/err")"
done
"$analyse" --patterns "$work/networks/none" crop-passport --mode 4 "$work/spread.png" >"$work/none-4-raw.json" 2>"$work/err" ||
	fail "crop-passport --mode 4 exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "crop-passport --verify does not follow the post-classifier"
import json, sys
work = sys.argv[1]
kept = json.loads(open(work + "/passport.json").read())
assert kept["type"] == 0 and [page["confidence"] for page in kept["pages"]] == [1, 1], kept
assert kept["pages"] == json.loads(open(work + "/pages.json").read())["pages"], kept
none = json.loads(open(work + "/none.json").read())
assert none["type"] == 2 and [page["confidence"] for page in none["pages"]] == [0, 0], none
for kind in ("passport", "none"):
    asked = json.loads(open(work + "/" + kind + "-4.json").read())
    judged = json.loads(open(work + "/" + kind + ".json").read())
    assert asked["type"] == judged["type"] and asked["pages"] == judged["pages"], asked
raw = json.loads(open(work + "/none-4-raw.json").read())
assert "type" not in raw and [page["confidence"] for page in raw["pages"]] == [1, 1], raw
# No pages: the spread itself is written.
assert open(work + "/none.png", "rb").read() != open(work + "/passport.png", "rb").read()
PYTHON
cmp -s "$work/none.png" "$work/pages.png" && fail "crop-passport --verify writes the pages of a spread judged no passport"
# The keypoint network alone, without the package (which ships the post-classifier).
mkdir -p "$work/keypoints"
cp "$work/networks/Image.PassportCrop.6Points.cnnmodel" "$work/keypoints/"
printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/keypoints" >"$work/keypoints.ini"
expect_status 1 "$analyse" --settings "$work/keypoints.ini" crop-passport "$work/spread.png"
grep -q "Image.PassportCrop.PostClassifier.cnnmodel" "$work/err" ||
	fail "crop-passport without the post-classifier does not name it: $(cat "$work/err")"

for arguments in "--mode 5" "--mode" "--verify --no-verify"; do
	"$analyse" crop-passport $arguments "$work/spread.png" >/dev/null 2>"$work/err"
	[[ $? -eq 2 ]] || fail "crop-passport $arguments is no usage error"
done

finish "crop-passport"
