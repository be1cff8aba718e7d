#!/usr/bin/env bash
# analyse quality and glare-map: without the estimators and networks each fails naming the missing
# file; with estimators of fixed outputs and the tiny networks of the quality tests, quality judges a
# text page (block counts, low-quality blocks, glare, the CNN quality) and glare-map prints the map's
# shape, threshold and glare cells and writes the map; an area outside the image is a verdict,
# malformed areas, unreadable images and damaged estimators are refused; the package's own estimators
# and networks judge a sharp and a blurred held-out render.
# Usage: AnalyseQualityTests.sh ANALYSE WRITE_QUALITY_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

mkdir -p "$work/empty" "$work/models" "$work/images" "$work/damaged"
"$write_data" "$work/models" "$work/images" || fail "the quality test data are not written"
page=$work/images/page.png

# JSON_CHECK PYTHON_EXPRESSION: the expression over `j`, the JSON line in $work/out, holds.
json_check() {
	python3 -c 'import json, sys; j = json.loads(open(sys.argv[1]).read()); sys.exit(0 if eval(sys.argv[2]) else 1)' \
		"$work/out" "$1" || fail "not $1: $(cat "$work/out")"
}

# Only the given folder, without the repository's package.
only() {
	printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$1" >"$work/only.ini"
	echo --settings "$work/only.ini"
}
for run in "quality $page:DIQClassifier.imodel" "glare-map $page:glareDetector.cnnmodel" \
	"glare-map --cnn $page:CANGlareDetector.cnnmodel"; do
	expect_status 1 "$analyse" $(only "$work/empty") ${run%%:*}
	grep -q "${run##*:}" "$work/err" || fail "${run%%:*} without its files does not name ${run##*:}: $(cat "$work/err")"
done

nets=(--patterns "$work/models")
"$analyse" "${nets[@]}" quality "$page" >"$work/out" 2>"$work/err" || fail "quality exits with $?: $(cat "$work/err")"
json_check 'j["verdict"] == "SCV_Good" and j["quality"] == 1 and j["block_size"] == 32 and j["suitable"] is True'
json_check 'j["blocks"]["text"] > 0 and j["blocks"]["glare"] == 0 and j["low_quality_text_blocks"] == 0'
json_check 'sum(j["blocks"][k] for k in ("low_range", "few_edges", "dark", "text")) == 40 and "block_list" not in j and "cnn" not in j'

"$analyse" "${nets[@]}" quality --blocks --glare "$page" >"$work/out" 2>"$work/err" || fail "quality --blocks --glare exits with $?: $(cat "$work/err")"
json_check 'len(j["block_list"]) == 40 and j["block_list"][0] == {"x": 1, "y": 1, "flags": j["block_list"][0]["flags"], "quality": j["block_list"][0]["quality"]}'
json_check 'all(b["quality"] == 0.5 for b in j["block_list"] if b["flags"] & 1) and all(b["quality"] == 0 for b in j["block_list"] if not b["flags"] & 1)'
json_check '0 < j["blocks"]["glare"] == sum(1 for b in j["block_list"] if b["flags"] & 8) < 40 and j["block_list"][33]["flags"] & 8'

"$analyse" "${nets[@]}" quality --cnn --blocks "$page" >"$work/out" 2>"$work/err" || fail "quality --cnn exits with $?: $(cat "$work/err")"
json_check 'abs(j["cnn"]["quality"] - 0.65) < 1e-6 and j["cnn"]["low_quality"] is True and len(j["cnn"]["patches"]) == 64'
json_check 'j["cnn"]["patches"][0]["rect"] == [0, 0, 20, 20] and len(j["cnn"]["patches"][0]["values"]) == 4'

# An area outside the image is a verdict; one inside is cut, block positions on the image.
"$analyse" "${nets[@]}" quality --area 300,300,400,400 "$page" >"$work/out" 2>"$work/err" || fail "quality outside the image exits with $?"
json_check 'j["verdict"] == "SCV_TotalyBad" and j["suitable"] is False and j["block_size"] == 0 and j["quality"] == 0'
"$analyse" "${nets[@]}" quality --blocks --area 190,120,20,10 "$page" >"$work/out" 2>"$work/err" || fail "quality --area exits with $?"
json_check 'len(j["block_list"]) == 15 and j["block_list"][0]["x"] == 21 and j["block_list"][0]["y"] == 11'

"$analyse" "${nets[@]}" glare-map --out "$work/map.png" "$page" >"$work/out" 2>"$work/err" || fail "glare-map exits with $?: $(cat "$work/err")"
json_check 'j["columns"] == 8 and j["rows"] == 5 and j["threshold"] == 0 and j["network"] == "glareDetector.cnnmodel"'
json_check '[1, 4] in j["glare"] and [0, 4] not in j["glare"]'
python3 -c 'import struct, sys; b = open(sys.argv[1], "rb").read(26); sys.exit(0 if struct.unpack(">II", b[16:24]) == (8, 5) and b[25] == 0 else 1)' \
	"$work/map.png" || fail "glare-map --out does not write an 8 x 5 gray map"
"$analyse" "${nets[@]}" glare-map --cnn "$page" >"$work/out" 2>"$work/err" || fail "glare-map --cnn exits with $?: $(cat "$work/err")"
# Heat 1 - red: the gray corner (level 120) is glare, the bright spot beside it is not.
json_check 'j["columns"] == 129 and j["rows"] == 81 and j["threshold"] == 0.5 and [5, 70] in j["glare"] and [20, 70] not in j["glare"]'

printf 'no image\n' >"$work/images/text.png"
for run in "quality --area 1,2,3 $page:--area needs L,T,R,B" "quality --area 1,2,3,x $page:--area needs a whole number" \
	"quality --area 1,2,3,4, $page:--area needs L,T,R,B" "quality $work/images/text.png:cannot read the image" \
	"glare-map $work/images/text.png:cannot read the image" "glare-map $page $page:one image file" \
	"quality --sharp $page:unknown option of quality"; do
	EXPECTED=${run##*:} expect_usage_error "${nets[@]}" ${run%%:*}
done

# A damaged page estimator: the error names its file.
cp "$work/models/"* "$work/damaged/"
head -c 20 "$work/models/DIQClassifier.imodel" >"$work/damaged/DIQClassifier.imodel"
expect_status 1 "$analyse" $(only "$work/damaged") quality "$page"
grep -q "DIQClassifier.imodel" "$work/err" || fail "a damaged estimator is refused with '$(cat "$work/err")'"

# The estimators of the model package: the committed sharp held-out render is suitable, its blurred
# copy is not; a truncated copy of the page estimator in a patterns folder of its own, searched first,
# is the archive error.
data=$(cd "$(dirname "$0")/data" && pwd)
package=$(cd "$(dirname "$0")/../../../models" && pwd)
"$analyse" quality "$data/quality-sharp.png" "$data/quality-blurred.png" >"$work/out" 2>"$work/err" ||
	fail "quality with the package's estimators exits with $?: $(cat "$work/err")"
python3 -c 'import json, sys; lines = [json.loads(l) for l in open(sys.argv[1])]; sys.exit(0 if [l["suitable"] for l in lines] == [True, False] else 1)' \
	"$work/out" || fail "the sharp render is not suitable or the blurred one is: $(cat "$work/out")"
mkdir -p "$work/truncated"
head -c 100 "$package/DIQClassifier.imodel" >"$work/truncated/DIQClassifier.imodel"
expect_status 1 "$analyse" --patterns "$work/truncated" quality "$data/quality-sharp.png"
# The archive's end-of-file exception of the truncated file.
grep -q "the file ends too soon (file exception 14): $work/truncated/DIQClassifier.imodel" "$work/err" ||
	fail "a truncated estimator is refused with '$(cat "$work/err")'"

# The CNN quality road with the package's networks: a held-out reference card's sharp page is above
# 0.71 and its blurred copy at or below it; the blurred render is at or below it too and below its
# sharp render (0.66: renders are judged less well than cards). A truncated copy of either network,
# searched first, is the archive error naming it.
"$analyse" quality --cnn "$data/quality-card-sharp.png" "$data/quality-card-blurred.png" "$data/quality-sharp.png" \
	"$data/quality-blurred.png" >"$work/out" 2>"$work/err" ||
	fail "quality --cnn with the package's networks exits with $?: $(cat "$work/err")"
python3 -c 'import json, sys; q = [json.loads(l)["cnn"]["quality"] for l in open(sys.argv[1])]; sys.exit(0 if q[0] > 0.71 >= q[1] and q[2] > q[3] and q[3] <= 0.71 else 1)' \
	"$work/out" || fail "the CNN quality does not tell the sharp pages from the blurred ones: $(cat "$work/out")"
for network in DefectDetector.cnnmodel QualityAssessorA4.cnnmodel; do
	rm -rf "$work/truncated" && mkdir -p "$work/truncated"
	size=$(stat -c %s "$package/$network")
	head -c $((size / 2)) "$package/$network" >"$work/truncated/$network"
	expect_status 1 "$analyse" --patterns "$work/truncated" quality --cnn "$data/quality-sharp.png"
	grep -q "the file ends too soon (file exception 14): $work/truncated/$network" "$work/err" ||
		fail "a truncated $network is refused with '$(cat "$work/err")'"
done

finish "quality verbs"
