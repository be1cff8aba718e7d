#!/usr/bin/env bash
# analyse crop-id: usage errors; without the SegLinks card network the run fails naming it; with the
# model package's network, on 20 card photographs, it prints the card's size, corners, resolution,
# crop status and verdict, most corners lie on the card's, and --out writes the rectified card.
# Usage: AnalyseCropIdTests.sh ANALYSE WRITE_CARD_SCENES
set -uo pipefail
analyse=$1
write_scenes=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

mkdir -p "$work/scenes" "$work/empty"
"$write_scenes" "$work/scenes" 20 || fail "the card photographs are not written"

EXPECTED="needs an image file" expect_usage_error crop-id
EXPECTED="unknown option of crop-id: --frame" expect_usage_error crop-id --frame "$work/scenes/1.png"
EXPECTED="takes one image file" expect_usage_error crop-id "$work/scenes/1.png" "$work/scenes/2.png"
EXPECTED="--out" expect_usage_error crop-id "$work/scenes/1.png" --out

# The folder alone, without the repository's package.
printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/empty" >"$work/only.ini"
expect_status 1 "$analyse" --settings "$work/only.ini" crop-id "$work/scenes/1.png"
grep -q "SegLinksIDsMnv2.cnnmodel" "$work/err" || fail "crop-id without the network does not name it: $(cat "$work/err")"

: >"$work/results.json"
for seed in $(seq 1 20); do
	"$analyse" crop-id "$work/scenes/$seed.png" >>"$work/results.json" 2>"$work/err" ||
		fail "crop-id on scene $seed exits with $?: $(cat "$work/err")"
done
"$analyse" crop-id --perspective "$work/scenes/2.png" --out "$work/card.png" >"$work/card.json" 2>"$work/err" ||
	fail "crop-id --perspective --out exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "crop-id does not find the cards"
import json, math, os, struct, sys
work = sys.argv[1]
truth = json.load(open(os.path.join(work, "scenes", "truth.json")))
results = [json.loads(line) for line in open(os.path.join(work, "results.json"))]
assert len(results) == len(truth) == 20
width_inch, height_inch = 85.6 / 25.4, 53.98 / 25.4
near = 0
for result, scene in zip(results, truth):
    assert result["image"].endswith(scene["image"]), result
    assert result["crop_status"] in (0, 1, 2) and result["verdict"] in (0, 1, 2, 3), result
    w, h = result["size"]
    long_x = w > h
    assert abs(result["pixels_per_inch"][0] - w / (width_inch if long_x else height_inch)) < 1e-4, result
    assert abs(result["pixels_per_inch"][1] - h / (height_inch if long_x else width_inch)) < 1e-4, result
    card = scene["cards"][0]
    corners = [(card[2 * i], card[2 * i + 1]) for i in range(4)]
    diagonal = math.hypot(corners[2][0] - corners[0][0], corners[2][1] - corners[0][1])
    error = max(math.hypot(a[0] - b[0], a[1] - b[1]) for a, b in zip(result["corners"], corners))
    near += error <= 0.03 * diagonal
print("crop-id: corners within 3 %% of the diagonal on %d of 20 card photographs" % near)
assert near >= 12, near
card = json.load(open(os.path.join(work, "card.json")))
png = open(os.path.join(work, "card.png"), "rb").read(24)
assert png[:8] == b"\x89PNG\r\n\x1a\n"
assert list(struct.unpack(">II", png[16:24])) == card["size"], card
PYTHON

finish "crop-id"
