#!/usr/bin/env bash
# analyse segment-documents: its usage errors, a patterns folder without the SOLO network failing the
# run with its name, and the model package's network on a rendered card scene: one instance per card
# (its polygon and box on the card), drawn with --draw.
# Usage: AnalyseSegmentDocumentsTests.sh ANALYSE RENDER
set -uo pipefail
analyse=$1
render=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$render" --seed 990150 --count 1 --kind cards "$work/rendered" >/dev/null || fail "the renderer fails"
scene="$work/rendered/990150.png"

EXPECTED="segment-documents needs an image file" expect_usage_error segment-documents
EXPECTED="segment-documents --draw takes one image file" \
	expect_usage_error segment-documents --draw "$work/drawn.png" "$scene" "$scene"
EXPECTED="unknown option of segment-documents: --all" expect_usage_error segment-documents --all "$scene"

mkdir -p "$work/empty"
printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/empty" >"$work/only.ini"
expect_status 1 "$analyse" --settings "$work/only.ini" segment-documents "$scene"
grep -q "LanternDocumentSegmentation.cnnmodel" "$work/err" ||
	fail "segment-documents without its network does not name it: $(cat "$work/err")"

"$analyse" segment-documents --draw "$work/drawn.png" "$scene" >"$work/out" 2>"$work/err" ||
	fail "segment-documents exits with $?: $(cat "$work/err")"
python3 - "$work/out" "$work/rendered/truth.json" "$work/drawn.png" <<'PYTHON' || fail "segment-documents does not find the cards"
import json, sys
found = [json.loads(line) for line in open(sys.argv[1])]
truth = json.load(open(sys.argv[2]))[0]
assert len(found) == 1 and found[0]["image"].endswith("990150.png"), found
instances = found[0]["instances"]
assert len(instances) == len(truth["cards"]), (len(instances), len(truth["cards"]))
def box_iou(a, b):
	w = min(a[2], b[2]) - max(a[0], b[0])
	h = min(a[3], b[3]) - max(a[1], b[1])
	shared = max(w, 0) * max(h, 0)
	return shared / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - shared)
for card in truth["cards"]:
	xs, ys = card[0::2], card[1::2]
	box = [min(xs), min(ys), max(xs), max(ys)]
	best = max(instances, key=lambda i: box_iou(i["box"], box))
	assert box_iou(best["box"], box) >= 0.8, (best["box"], box)
	# The polygon lies on the box's rim.
	px, py = [p[0] for p in best["polygon"]], [p[1] for p in best["polygon"]]
	assert len(best["polygon"]) >= 4 and abs(min(px) - best["box"][0]) <= 2 and abs(max(py) - best["box"][3]) <= 2, best
	assert set(best["rotated_rect"]) == {"center", "size", "angle"}, best
assert open(sys.argv[3], "rb").read(8) == b"\x89PNG\r\n\x1a\n"
PYTHON

finish "segment-documents"
