#!/usr/bin/env bash
# The host tool's command line: its listing, its help and its status 2 with one line on stderr.
# Usage: AnalyseTests.sh ANALYSE WRITE_LANGUAGE_GROUP_TEST_NETWORKS RENDER
set -uo pipefail
analyse=$1
write_language_group_networks=$2
render=$3
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$analyse" --list >"$work/list" 2>"$work/err" || fail "--list exits with $?"
[[ -s "$work/err" ]] && fail "--list writes to stderr: $(cat "$work/err")"
LC_ALL=C sort -c "$work/list" 2>/dev/null || fail "--list is not sorted"
[[ $(sort -u "$work/list" | wc -l) -eq $(wc -l <"$work/list") ]] || fail "--list repeats names"
for name in Image.Analysis.DetectedObjects Image.Analysis.CRAFTTextObject Image.Analysis.FASTTextObject \
	Image.TextOnNaturalScenesFinderParams; do
	grep -qx "$name" "$work/list" || fail "--list does not show $name"
done

"$analyse" --help >"$work/help" || fail "--help exits with $?"
grep -q -- "--list" "$work/help" || fail "--help does not show --list"
grep -q "create" "$work/help" || fail "--help does not show the verbs"
# Every verb's own help: its usage and the fields of its output.
mapfile -t verbs < <(sed -n '/^Verbs:/,$s/^  \([a-z][a-z-]*\) .*/\1/p' "$work/help")
((${#verbs[@]} >= 30)) || fail "--help lists ${#verbs[@]} verbs"
for verb in "${verbs[@]}"; do
	"$analyse" "$verb" --help >"$work/verb-help" 2>&1 || fail "$verb --help exits with $?"
	grep -q "^Usage: analyse .*$verb" "$work/verb-help" || fail "$verb --help shows no usage"
	grep -q "^Output" "$work/verb-help" || fail "$verb --help shows no output fields"
done
"$render" --help | grep -q -- "--kind" || fail "render --help does not show its options"

# Each wrong command line: status 2, nothing on stdout, exactly one line on stderr.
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

# 8-bit gray PNG files the test writes: write_gray_png FILE WIDTH HEIGHT LEVEL, LEVEL a Python
# expression in x and y.
write_gray_png() {
	python3 - "$@" <<'PYTHON'
import struct, sys, zlib
path, width, height, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), eval("lambda x, y: " + sys.argv[4])
rows = b"".join(b"\0" + bytes(level(x, y) for x in range(width)) for y in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(path, "wb") as png:
    png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PYTHON
}

# Feature points of a checkerboard with a disc, 160 x 120 gray.
write_gray_png "$work/board.png" 160 120 \
	'40 if (x - 115) ** 2 + (y - 60) ** 2 < 20 ** 2 else 0 if ((x // 16) + (y // 16)) % 2 == 0 and x < 90 else 255'
"$analyse" features --kind sift --descriptors "$work/board.png" >"$work/features.json" 2>"$work/err" ||
	fail "features --kind sift exits with $?: $(cat "$work/err")"
python3 - "$work/features.json" <<'PYTHON' || fail "features --kind sift does not print its points and descriptors as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
points = result["points"]
assert result["kind"] == "sift" and result["descriptor"] == {"binary": False, "size": 128}
assert len(points) > 0 and result["count"] == len(points)
assert all(len(point["descriptor"]) == 128 for point in points)
PYTHON
"$analyse" features --kind orb --count 50 --draw "$work/drawn.png" "$work/board.png" >/dev/null ||
	fail "features --kind orb --draw exits with $?"
[[ -s "$work/drawn.png" ]] || fail "features --draw writes no image"
printf 'not an image' >"$work/text.png"
"$analyse" features --kind kaze "$work/text.png" >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "features on a file that is no image does not fail the run"
EXPECTED="no such file: $work/missing.png" expect_usage_error features --kind sift "$work/missing.png"
EXPECTED="unknown feature kind: surf" expect_usage_error features --kind surf "$work/board.png"
EXPECTED="count applies to orb, sift, brisk, fast and tarf" expect_usage_error features --kind akaze --count 5 "$work/board.png"
for kind in brisk fast; do
	"$analyse" features --kind $kind --count 20 "$work/board.png" >"$work/$kind.json" 2>"$work/err" ||
		fail "features --kind $kind exits with $?: $(cat "$work/err")"
	python3 - "$work/$kind.json" $kind <<'PYTHON' || fail "features --kind $kind does not print its points as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
points = result["points"]
assert result["kind"] == sys.argv[2] and len(points) > 0 and result["count"] == len(points)
if sys.argv[2] == "brisk":
    assert result["descriptor"] == {"binary": True, "size": 512}
else:
    assert result["descriptor"] is None and all(point["size"] == 31 for point in points)
PYTHON
done
"$analyse" features --kind tarf "$work/board.png" >"$work/tarf.json" 2>"$work/err" ||
	fail "features --kind tarf exits with $?: $(cat "$work/err")"
python3 - "$work/tarf.json" <<'PYTHON' || fail "features --kind tarf does not print its triplets as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
triplets = result["triplets"]
assert result["kind"] == "tarf" and len(triplets) > 0 and result["count"] == len(triplets)
for t in triplets:
    assert t["blob_scale"] > 0 and min(t["blob_id"], t["corner1_id"], t["corner2_id"]) >= 0
    assert all(5 <= t[p]["x"] <= 154 and 5 <= t[p]["y"] <= 114 for p in ("blob", "corner1", "corner2"))
PYTHON
"$analyse" features --kind words "$work/board.png" >"$work/words.json" 2>"$work/err" ||
	fail "features --kind words exits with $?: $(cat "$work/err")"
python3 - "$work/words.json" <<'PYTHON' || fail "features --kind words does not print its centroids and text size as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["kind"] == "words" and result["descriptor"] is None and result["text_size"] % 2 == 0
assert len(result["points"]) > 0 and all(p["size"] == 1 and p["angle"] is None for p in result["points"])
PYTHON
"$analyse" similarity "$work/board.png" "$work/board.png" | grep -q '"similarity": 1}' ||
	fail "similarity of an image with itself is not 1"
"$analyse" similarity --max-different 1 "$work/board.png" "$work/drawn.png" | grep -q '"similarity": ' ||
	fail "similarity --max-different does not print a share"
# A file that holds no image in a batch: one line on stderr names it, the other images still give
# their results, and the status is 1.
: >"$work/empty.png"
for verb in orientation image-source "features --kind fast" detect-text form-junctions vanishing-points; do
	read -r -a run <<<"$verb"
	"$analyse" "${run[@]}" "$work/board.png" "$work/empty.png" "$work/board.png" >"$work/batch.json" 2>"$work/err"
	status=$?
	[[ $status -eq 1 && $(grep -c '"image": ".*board.png"' "$work/batch.json") -eq 2 && $(wc -l <"$work/err") -eq 1 ]] &&
		grep -q "empty.png" "$work/err" || fail "$verb with an empty file in a batch: status $status, $(cat "$work/err")"
done
EXPECTED="max-different needs a percentage from 1 to 100, not 0" expect_usage_error similarity --max-different 0 "$work/board.png" "$work/board.png"
EXPECTED="similarity needs two image files" expect_usage_error similarity "$work/board.png"
EXPECTED="descriptors does not apply to fast" expect_usage_error features --kind fast --descriptors "$work/board.png"

# Matching: a picture and its copy turned by 20 degrees and scaled by 0.8 about the centre; both
# kinds of matcher find the transformation.
python3 - "$work/scene.png" "$work/turned.png" <<'PYTHON'
import math, random, struct, sys, zlib
width, height = 320, 240
random.seed(4)
shapes = [(random.uniform(20, 300), random.uniform(20, 220), random.uniform(4, 18), random.randint(0, 255),
           random.random() < 0.5) for _ in range(70)]
def level(x, y):
    value = 128 + 40 * math.sin(x / 23.0) * math.cos(y / 17.0)
    for cx, cy, r, v, disc in shapes:
        if (disc and (x - cx) ** 2 + (y - cy) ** 2 <= r * r) or (not disc and abs(x - cx) <= r and abs(y - cy) <= r * 0.6):
            value = v
    return max(0, min(255, int(value)))
def write(path, pixel):
    rows = b"".join(b"\0" + bytes(pixel(x, y) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
angle, scale, cx, cy = math.radians(20), 0.8, 160, 120
def turned(x, y):
    dx, dy = (x - cx) / scale, (y - cy) / scale
    return level(math.cos(angle) * dx + math.sin(angle) * dy + cx, -math.sin(angle) * dx + math.cos(angle) * dy + cy)
write(sys.argv[1], level)
write(sys.argv[2], turned)
PYTHON
# expect_similarity "ARGUMENTS" A B DEGREES SCALE INLIERS ANGLE-TOLERANCE SCALE-TOLERANCE: match with the
# arguments finds the turn and the scale from A onto B with at least that many inliers.
expect_similarity() {
	local arguments=$1
	# shellcheck disable=SC2086
	"$analyse" match $arguments "$2" "$3" >"$work/match.json" 2>"$work/err" || fail "match $arguments exits with $?: $(cat "$work/err")"
	python3 - "$work/match.json" "${@:4}" <<'PYTHON' || fail "match $arguments $2 $3 does not find the turn of $4 degrees and the scale of $5"
import json, math, sys
result = json.loads(open(sys.argv[1]).read())
degrees, scale, inliers, angle_tolerance, scale_tolerance = map(float, sys.argv[2:])
t = result["transformation"]
assert t is not None and len(result["inliers"]) >= inliers, result["inliers"]
assert abs(t["angle"] - degrees) <= angle_tolerance and abs(t["scale"] - scale) <= scale_tolerance, t
PYTHON
}
for arguments in "--kind sift" "--kind brisk" "--kind sift --lsh" "--kind brisk --lsh"; do
	expect_similarity "$arguments" "$work/scene.png" "$work/turned.png" 20 0.8 10 1 0.016
done
# A box and a cluttered scene holding it turned by 30 degrees and scaled by 1.2: every kind finds that
# transformation (ORB, matched within the share of bits that suits 512-bit BRISK, found one 14 degrees
# off).
python3 - "$work/box.png" "$work/box-scene.png" <<'PYTHON'
import math, random, struct, sys, zlib
def shapes(seed, width, height, count):
    random.seed(seed)
    return [(random.uniform(0, width), random.uniform(0, height), random.uniform(4, 18), random.randint(0, 255),
             random.random() < 0.5) for _ in range(count)]
box_shapes, clutter = shapes(4, 160, 120, 40), shapes(9, 480, 360, 160)
def paint(drawn, x, y, value):
    for cx, cy, r, v, disc in drawn:
        if (disc and (x - cx) ** 2 + (y - cy) ** 2 <= r * r) or (not disc and abs(x - cx) <= r and abs(y - cy) <= r * 0.6):
            value = v
    return value
def box(x, y):
    return paint(box_shapes, x, y, 128 + 40 * math.sin(x / 13.0) * math.cos(y / 11.0))
def write(path, width, height, pixel):
    rows = b"".join(b"\0" + bytes(max(0, min(255, int(pixel(x, y)))) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
angle, scale = math.radians(30), 1.2
def scene(x, y):
    dx, dy = (x - 250) / scale, (y - 170) / scale
    bx, by = math.cos(angle) * dx + math.sin(angle) * dy + 80, -math.sin(angle) * dx + math.cos(angle) * dy + 60
    if 0 <= bx < 160 and 0 <= by < 120:
        return box(bx, by)
    return paint(clutter, x, y, 90 + 30 * math.sin(x / 7.0 + y / 19.0))
write(sys.argv[1], 160, 120, box)
write(sys.argv[2], 480, 360, scene)
PYTHON
for kind in sift brisk orb akaze; do
	expect_similarity "--kind $kind" "$work/box.png" "$work/box-scene.png" 30 1.2 8 3 0.06
done
# Images too small or too thin for an analyser's pyramid give no points, lines or correction, and
# option values that no run can take are usage errors naming them; no raw OpenCV or internal error.
bars="$(dirname "$0")/../../Support/write-bars-png.py"
for size in "1 1" "10 10" "5000 8" "8 5000"; do
	"$bars" "$work/tiny-${size/ /x}.png" $size
done
for run in "features --kind brisk --descriptors tiny-10x10.png" "features --kind orb --descriptors tiny-1x1.png" \
	"features --kind akaze --descriptors tiny-1x1.png" "features --kind brisk tiny-5000x8.png" \
	"vanishing-points --no-text tiny-5000x8.png" "vanishing-points --no-text tiny-8x5000.png" \
	"remove-perspective --out $work/out.png tiny-1x1.png"; do
	# shellcheck disable=SC2086
	set -- $run
	"$analyse" "${@:1:$#-1}" "$work/${!#}" >"$work/small.json" 2>"$work/err" || fail "$run exits with $?: $(cat "$work/err")"
	python3 - "$work/small.json" "$1" <<'PYTHON' || fail "$run says $(head -c 300 "$work/small.json")"
import json, sys
result = json.loads(open(sys.argv[1]).read())
if sys.argv[2] == "features":
    assert result["count"] == 0, result
elif sys.argv[2] == "vanishing-points":
    assert result["horizontal"]["kind"] == result["vertical"]["kind"] == 2, result
else:
    assert result["kind_name"] == "none" and "unchanged" in result, result
PYTHON
done
EXPECTED="--text-size needs -1 (unknown) or a text height of 1 to 32766 pixels, not 0" \
	expect_usage_error detect-text --text-size 0 "$work/scene.png"
EXPECTED="--downscale 100000 is more than the shorter side of $work/scene.png (320 x 240)" \
	expect_usage_error text-on-photo --downscale 100000 "$work/scene.png"
for kind in orb akaze; do
	EXPECTED="--lsh takes the 512-bit or 128-value descriptors of brisk or sift, not $kind" \
		expect_usage_error match --kind $kind --lsh "$work/scene.png" "$work/turned.png"
done
# Feature extractors work on at most the setting's pixels: a flat 30-megapixel page is described
# within 2.1 GB of address space (SIFT took 7 GB on it, KAZE more), and the points of a reduced copy
# come back in the image's own pixels.
python3 - "$work/flat.png" <<'PYTHON'
import struct, sys, zlib
width, height = 6000, 5000
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = (b"\0" + b"\x80" * width) * height
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PYTHON
# An address-space limit leaves a sanitizer no room for its shadow memory: a sanitized build checks the
# reduction only.
limit=2200000
case "$(ldd "$analyse")" in *libasan* | *libtsan*) limit=unlimited ;; esac
for kind in sift kaze akaze tarf; do
	(ulimit -v $limit && "$analyse" features --kind $kind "$work/flat.png") >"$work/flat.json" 2>"$work/err" ||
		fail "features --kind $kind on a flat 6000 x 5000 page exits with $? under 2.1 GB: $(cat "$work/err")"
	grep -q '"reduced": \[0.316' "$work/flat.json" || fail "features --kind $kind does not reduce the flat page"
done
printf '[Analyse]\nMaxFeaturePixels=19200\n' >"$work/small-features.ini"
for kind in sift orb; do
	"$analyse" features --kind $kind "$work/scene.png" >"$work/whole.json" &&
		"$analyse" --settings "$work/small-features.ini" features --kind $kind "$work/scene.png" >"$work/half.json" ||
		fail "features --kind $kind with few feature pixels exits with $?"
	python3 - "$work/whole.json" "$work/half.json" <<'PYTHON' || fail "features --kind $kind on a copy of half the sides does not map its points back"
import json, math, sys
whole, half = (json.loads(open(f).read()) for f in sys.argv[1:])
assert "reduced" not in whole and half["reduced"] == [0.5, 0.5], half["reduced"]
points = [(p["x"], p["y"]) for p in half["points"]]
assert len(points) >= 5 and max(x for x, _ in points) > 200 and max(y for _, y in points) > 150, points
# Most points of the copy lie within two of its pixels of a point of the image itself.
near = [min(math.hypot(x - p["x"], y - p["y"]) for p in whole["points"]) for x, y in points]
assert sum(d <= 4 for d in near) >= len(near) / 2, near
PYTHON
done
# Two views of one poster: the picture seen in perspective. The homography model verifies most of the
# true matches (those its true homography takes within 3 pixels) and recovers the homography; the
# similarity verifies fewer. The output names both images.
python3 - "$work/scene.png" "$work/poster.png" <<'PYTHON'
import math, struct, sys, zlib
def read_gray_png(path):
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    chunks, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(chunks)
    return width, height, [raw[y * (width + 1) + 1:(y + 1) * (width + 1)] for y in range(height)]
width, height, rows = read_gray_png(sys.argv[1])
# Poster pixel (u, v) -> view (x, y) by H; the view samples the poster through H's inverse.
h = [[0.9, 0.12, 20.0], [-0.05, 0.95, 15.0], [0.0007, 0.0004, 1.0]]
def inverse(m):
    a, b, c = m[0]; d, e, f = m[1]; g, k, l = m[2]
    det = a * (e * l - f * k) - b * (d * l - f * g) + c * (d * k - e * g)
    return [[(e * l - f * k) / det, (c * k - b * l) / det, (b * f - c * e) / det],
            [(f * g - d * l) / det, (a * l - c * g) / det, (c * d - a * f) / det],
            [(d * k - e * g) / det, (b * g - a * k) / det, (a * e - b * d) / det]]
hi = inverse(h)
def view(x, y):
    w = hi[2][0] * x + hi[2][1] * y + hi[2][2]
    u, v = (hi[0][0] * x + hi[0][1] * y + hi[0][2]) / w, (hi[1][0] * x + hi[1][1] * y + hi[1][2]) / w
    iu, iv = int(round(u)), int(round(v))
    return rows[iv][iu] if 0 <= iu < width and 0 <= iv < height else 255
out = b"".join(b"\0" + bytes(view(x, y) for x in range(width)) for y in range(height))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[2], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(out)) + chunk(b"IEND", b""))
PYTHON
for model in homography similarity; do
	(cd "$work" && "$analyse" match --kind sift --model $model scene.png poster.png >"match-$model.json" 2>err) ||
		fail "match --model $model exits with $?: $(cat "$work/err")"
done
python3 - "$work/match-homography.json" "$work/match-similarity.json" <<'PYTHON' || fail "match --model homography on the poster"
import json, sys
homography, similarity = (json.loads(open(path).read()) for path in sys.argv[1:3])
h = [[0.9, 0.12, 20.0], [-0.05, 0.95, 15.0], [0.0007, 0.0004, 1.0]]
def error(match, m):
    (x, y), (tx, ty) = match["from"], match["to"]
    w = m[2][0] * x + m[2][1] * y + m[2][2]
    return ((m[0][0] * x + m[0][1] * y + m[0][2]) / w - tx) ** 2 + ((m[1][0] * x + m[1][1] * y + m[1][2]) / w - ty) ** 2
assert (homography["first"], homography["second"]) == ("scene.png", "poster.png") and homography["model"] == "homography", homography
true = {i for i, match in enumerate(homography["matches"]) if error(match, h) <= 9}
assert len(true) >= 20, len(true)
verified = set(homography["inliers"])
assert len(verified & true) >= 0.8 * len(true) and len(verified - true) <= 0.1 * len(verified), (len(true), len(verified))
found = homography["transformation"]["homography"]
for x, y in [(0, 0), (319, 0), (319, 239), (0, 239)]:
    assert error({"from": [x, y], "to": [(h[0][0] * x + h[0][1] * y + h[0][2]) / (h[2][0] * x + h[2][1] * y + 1),
                                         (h[1][0] * x + h[1][1] * y + h[1][2]) / (h[2][0] * x + h[2][1] * y + 1)]},
                 found) <= 4, (x, y, found)
assert len(similarity["inliers"]) < 0.8 * len(verified), (len(similarity["inliers"]), len(verified))
PYTHON
EXPECTED="unknown model of match: affine" expect_usage_error match --kind sift --model affine "$work/scene.png" "$work/poster.png"
EXPECTED="match needs two image files" expect_usage_error match --kind sift "$work/scene.png"
EXPECTED="unknown feature kind of match: kaze" expect_usage_error match --kind kaze "$work/scene.png" "$work/turned.png"

# Language groups: without networks the run fails naming the missing file; with the hand-set ones
# (group 0 and 3 above their thresholds; mobile: group 0 follows the lightness) the groups come out.
mkdir -p "$work/no-networks" "$work/networks"
"$analyse" --patterns "$work/no-networks" language-group "$work/board.png" >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "language-group without networks does not fail the run"
grep -q "Image.PatchLanguageGroupsClassifier.cnnmodel" "$work/err" ||
	fail "language-group without networks does not name the file: $(cat "$work/err")"
"$write_language_group_networks" "$work/networks" || fail "the language-group test networks are not written"
# A page of 600 x 400 with bars of text: large enough for patches of the detector's finer scales.
write_gray_png "$work/page.png" 600 400 '0 if 40 <= x < 560 and (y // 10) % 3 == 0 else 255'
EXPECTED="permitted needs groups from 0 to 14 separated by commas, not 3,15" expect_usage_error language-group --permitted 3,15 "$work/board.png"
EXPECTED="crop needs --mobile" expect_usage_error language-group --crop "$work/board.png"
EXPECTED="language-group needs an image file" expect_usage_error language-group --mobile

# Perspective removal of dashed bars converging at (1500, 200), 600 x 400 gray.
write_gray_png "$work/converging.png" 600 400 \
	'20 if 20 < x < 580 and (x // 25) % 4 != 3 and any(abs(y - (s + (200 - s) * x / 1500)) < 4 for s in range(40, 360, 30)) else 255'
"$analyse" remove-perspective --out "$work/straight.png" "$work/converging.png" >"$work/perspective.json" 2>"$work/err" ||
	fail "remove-perspective exits with $?: $(cat "$work/err")"
python3 - "$work/perspective.json" "$work/straight.png" <<'PYTHON' || fail "remove-perspective does not find the point or write the image"
import json, struct, sys
result = json.loads(open(sys.argv[1]).read())
assert result["kind"] == 0 and result["kind_name"] == "point"
assert abs(result["point"][0] - 1500) < 60 and abs(result["point"][1] - 200) < 20
header = open(sys.argv[2], "rb").read(24)
assert header[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", header[16:24]) == (result["width"], result["height"])
PYTHON
# The same bars' vanishing point from their line segments alone.
"$analyse" vanishing-points --no-text "$work/converging.png" >"$work/vanishing.json" 2>"$work/err" ||
	fail "vanishing-points --no-text exits with $?: $(cat "$work/err")"
python3 - "$work/vanishing.json" <<'PYTHON' || fail "vanishing-points --no-text does not find the bars' point"
import json, sys
result = json.loads(open(sys.argv[1]).read())
horizontal = result["horizontal"]
assert horizontal["kind"] == 4 and abs(horizontal["point"][0] - 1500) < 30 and abs(horizontal["point"][1] - 200) < 5, result
assert 0 < result["horizontal_angle"] < 11.5 and result["vertical"]["kind"] in (0, 1, 2), result
PYTHON
EXPECTED="unknown option of vanishing-points: --text" expect_usage_error vanishing-points --text "$work/converging.png"
EXPECTED="remove-perspective needs --out OUT" expect_usage_error remove-perspective "$work/converging.png"
EXPECTED="no such file: $work/missing.png" expect_usage_error remove-perspective --out "$work/x.png" "$work/missing.png"
# The junctions of a ruled form: three columns and two rows of lines 3 pixels wide, 600 x 450 gray.
write_gray_png "$work/form.png" 600 450 \
	'0 if (min(abs(x - 50), abs(x - 300), abs(x - 550)) <= 1 and 60 <= y <= 400) or (min(abs(y - 60), abs(y - 400)) <= 1 and 50 <= x <= 550) else 255'
"$analyse" form-junctions "$work/form.png" >"$work/junctions.json" 2>"$work/err" ||
	fail "form-junctions exits with $?: $(cat "$work/err")"
python3 - "$work/junctions.json" <<'PYTHON' || fail "form-junctions does not give the six junctions: $(cat "$work/junctions.json")"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["count"] == 6 == len(result["junctions"])
for x, y in ((x, y) for x in (50, 300, 550) for y in (60, 400)):
    assert any(abs(jx - x) <= 2 and abs(jy - y) <= 2 for jx, jy in result["junctions"]), (x, y)
PYTHON
EXPECTED="form-junctions needs an image file" expect_usage_error form-junctions
# Block orientation with the model package's fragment network: the JSON names what the result gives.
"$analyse" orientation --block "40,0,560,10;40,30,560,40;40,60,560,70" "$work/page.png" >"$work/orientation.json" 2>"$work/err" ||
	fail "orientation --block exits with $?: $(cat "$work/err")"
python3 - "$work/orientation.json" <<'PYTHON' || fail "orientation --block does not print the orientation as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["orientation"] in ("Unknown", "Normal", "RotatedToRight", "Inverted", "RotatedToLeft"), result
assert result["reading_direction"] in ("Unknown", "LeftToRight", "TopToBottom"), result
PYTHON
EXPECTED="block needs rectangles l,t,r,b separated by semicolons, not 1,2,3" expect_usage_error orientation --block "1,2,3" "$work/page.png"
EXPECTED="orientation needs an image file" expect_usage_error orientation --block "0,0,10,10"

# Text detection on a rendered page with the model package's CRAFT and FAST networks.
"$render" --seed 100003 --count 1 --kind page "$work/rendered" >/dev/null || fail "render exits with $?"
for detector in craft fast; do
	"$analyse" detect-text --detector $detector "$work/rendered/100003.png" >"$work/$detector.json" 2>"$work/err" ||
		fail "detect-text --detector $detector exits with $?: $(cat "$work/err")"
	python3 - "$work/$detector.json" "$work/rendered/truth.json" $detector <<'PYTHON' || fail "detect-text --detector $detector does not print the page's words as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
words = json.load(open(sys.argv[2]))[0]["words"]
objects = result["objects"]
assert result["image"].endswith("100003.png")
assert len(words) / 2 <= len(objects) <= len(words) * 2, (len(objects), len(words))
for o in objects:
    assert len(o["quadrangle"]) == 4 and all(len(p) == 2 for p in o["quadrangle"])
    assert len(o["upper"]) == 2 and len(o["lower"]) == 2 and 0 <= o["quality"] <= 1
    assert o["vertical"] in (True, False, None)
    # CRAFT objects carry a central polyline; FAST objects their base lines' middle.
    assert o["central"] is None or len(o["central"]) >= 1
PYTHON
done
# Without --source or --detector the image's source decides: a photograph whose EXIF names a camera
# gets the photograph detector, a page without EXIF (no classifier model for it ships) the other, and
# the JSON says which ran and why.
# expect_detector NAME SOURCE FROM ARGUMENTS...: detect-text with the arguments says that the detector
# NAME ran for the image source SOURCE, which came from what FROM begins.
expect_detector() {
	local name=$1 source=$2 from=$3
	shift 3
	"$analyse" detect-text "$@" >"$work/source.json" 2>"$work/err" || fail "detect-text $* exits with $?: $(cat "$work/err")"
	python3 - "$work/source.json" "$name" "$source" "$from" <<'PYTHON' || fail "detect-text $* says $(head -c 300 "$work/source.json")"
import json, sys
detector = json.loads(open(sys.argv[1]).read())["detector"]
assert detector["name"] == sys.argv[2] and detector["source"] == int(sys.argv[3]), detector
assert detector["from"].startswith(sys.argv[4]), detector
PYTHON
}
photo="$(dirname "$0")/../textfinder/data/scenetext01.jpg"
expect_detector craft 0 "the image source classifier" "$photo"
expect_detector fast 3 "undecided: the image source classifier lacks" "$work/rendered/100003.png"
expect_detector fast 3 "the command line" --source 3 "$photo"
# The SegLinks detector's areas, and each area's rectified image written beside them.
mkdir -p "$work/rectified"
"$analyse" detect-text --detector seglinks --rectified "$work/rectified" "$work/rendered/100003.png" \
	>"$work/seglinks.json" 2>"$work/err" || fail "detect-text --detector seglinks exits with $?: $(cat "$work/err")"
python3 - "$work/seglinks.json" "$work/rendered/truth.json" "$work/rectified" <<'PYTHON' || fail "detect-text --detector seglinks does not print the page's words as JSON"
import json, os, sys
result = json.loads(open(sys.argv[1]).read())
words = json.load(open(sys.argv[2]))[0]["words"]
areas = result["areas"]
assert result["image"].endswith("100003.png")
# Text of this size (about 8 pixels at the network input) comes back as words and pieces of lines.
assert 0 < len(areas) <= len(words) * 2, (len(areas), len(words))
for a in areas:
    assert len(a["quadrangle"]) == 4 and all(len(p) == 2 for p in a["quadrangle"])
    assert a["width"] > 0 and a["height"] > 0 and a["segment_height"] > 0 and -181 < a["angle"] < 181
written = sorted(os.listdir(sys.argv[3]))
assert 0 < len(written) <= len(areas) and all(name.startswith("100003.") for name in written), written
PYTHON
"$analyse" detect-text --detector seglinks --options 1 --omit-images "$work/rendered/100003.png" \
	>"$work/seglinks-lines.json" 2>"$work/err" || fail "detect-text --detector seglinks --options 1 exits with $?"
python3 - "$work/seglinks-lines.json" "$work/seglinks.json" <<'PYTHON' || fail "detect-text --detector seglinks --options 1 does not merge words into lines"
import json, sys
lines = json.loads(open(sys.argv[1]).read())["areas"]
words = json.loads(open(sys.argv[2]).read())["areas"]
assert 0 < len(lines) < len(words), (len(lines), len(words))
PYTHON
"$analyse" detect-text --detector seglinks --net-type 3 "$work/rendered/100003.png" >/dev/null 2>"$work/err"
status=$?
[ $status -eq 1 ] && grep -q "SegLinksVgg.cnnmodel" "$work/err" ||
	fail "detect-text --detector seglinks --net-type 3 exits with $status, not 1 naming the missing network: $(cat "$work/err")"
EXPECTED="net-type needs a whole number from 0 to 10" expect_usage_error detect-text --detector seglinks --net-type 11 "$work/board.png"
EXPECTED="unknown option of detect-text --detector seglinks: --source" expect_usage_error detect-text --detector seglinks --source 0 "$work/board.png"
"$analyse" lines --detector fast "$work/rendered/100003.png" >"$work/lines.json" 2>"$work/err" ||
	fail "lines exits with $?: $(cat "$work/err")"
python3 - "$work/lines.json" "$work/fast.json" <<'PYTHON' || fail "lines does not print each object on one line as JSON"
import json, sys
lines = json.loads(open(sys.argv[1]).read())["lines"]
objects = json.loads(open(sys.argv[2]).read())["objects"]
indexes = sorted(i for line in lines for i in line["objects"])
assert len(lines) > 1 and indexes == list(range(len(objects))), (len(lines), len(indexes), len(objects))
for line in lines:
    assert len(line["quadrangles"]) == len(line["objects"])
    assert all(line["quadrangles"][k] == objects[i]["quadrangle"] for k, i in enumerate(line["objects"]))
PYTHON
EXPECTED="unknown option of lines: --source" expect_usage_error lines --source 0 "$work/board.png"
EXPECTED="detector needs craft or fast, not tesseract" expect_usage_error detect-text --detector tesseract "$work/board.png"
EXPECTED="source needs a whole number from 0 to 3, not 7" expect_usage_error detect-text --source 7 "$work/board.png"
EXPECTED="text-size needs a whole number from -1 to 32766, not 1x" expect_usage_error detect-text --text-size 1x "$work/board.png"
EXPECTED="detect-text needs an image file" expect_usage_error detect-text --content 7

# A whole page: the builder's detector finds its text, the trained networks decide.
"$analyse" orientation "$work/rendered/100003.png" >"$work/page-orientation.json" 2>"$work/err" ||
	fail "orientation exits with $?: $(cat "$work/err")"
grep -q '"orientation": "Normal", "reading_direction": "LeftToRight"' "$work/page-orientation.json" ||
	fail "orientation of an upright rendered page is not Normal: $(cat "$work/page-orientation.json")"

finish "analyse"
