#!/usr/bin/env bash
# The shipped glare networks on a held-out card photograph with painted glare (its truth beside it, 255
# where the glare's strength reaches one half): glare-map's features network flags blocks over the
# glare and none away from it, the CNN's map covers the glare and marks nothing away from it, quality
# --glare flags the same blocks; a truncated network in a patterns folder searched first is the
# archive's error.
# Usage: AnalyseGlareTests.sh ANALYSE
set -uo pipefail
analyse=$1
source "$(dirname "$0")/../../Support/ShellChecks.sh"
data=$(cd "$(dirname "$0")/data" && pwd)
package=$(cd "$(dirname "$0")/../../../models" && pwd)
image=$data/glare-card.png
truth=$data/glare-card.mask.png

# CHECK KIND: the cells of $work/out (glare-map's JSON, or quality's block list) against the truth:
# every flagged cell touches the glare grown by one cell, and the flagged cells cover most of it.
check() {
	/usr/bin/python3 - "$work/out" "$truth" "$1" <<'PY' || fail "$1 does not mark the glare and only it: $(head -c 600 "$work/out")"
import json, sys
import cv2, numpy as np
out, mask, kind = sys.argv[1], cv2.imread(sys.argv[2], cv2.IMREAD_GRAYSCALE) > 0, sys.argv[3]
j = json.loads(open(out).read())
if kind == "quality":
    side = j["block_size"]
    cells = [(b["x"], b["y"]) for b in j["block_list"] if b["flags"] & 8]
else:
    side = 16 if kind == "cnn" else 48
    origin = 0 if kind == "cnn" else 1
    cells = [(origin + x * side, origin + y * side) for x, y in j["glare"]]
grown = cv2.dilate(mask.astype(np.uint8), np.ones((2 * side + 1, 2 * side + 1), np.uint8)) > 0
covered = np.zeros_like(mask)
for x, y in cells:
    if not grown[y:y + side, x:x + side].any():
        sys.exit(f"a cell at {x}, {y} lies away from the glare")
    covered[y:y + side, x:x + side] = True
found = (covered & mask).sum() / mask.sum()
sys.exit(0 if found >= 0.8 else f"the cells cover {found:.2f} of the glare")
PY
}

"$analyse" glare-map "$image" >"$work/out" 2>"$work/err" || fail "glare-map exits with $?: $(cat "$work/err")"
check features
"$analyse" glare-map --cnn "$image" >"$work/out" 2>"$work/err" || fail "glare-map --cnn exits with $?: $(cat "$work/err")"
check cnn
"$analyse" quality --blocks --glare "$image" >"$work/out" 2>"$work/err" ||
	fail "quality --glare exits with $?: $(cat "$work/err")"
check quality

mkdir -p "$work/truncated"
for run in "glare-map:glareDetector.cnnmodel" "glare-map --cnn:CANGlareDetector.cnnmodel"; do
	file=${run##*:}
	head -c 1000 "$package/$file" >"$work/truncated/$file"
	expect_status 1 "$analyse" --patterns "$work/truncated" ${run%%:*} "$image"
	grep -q "the file ends too soon (file exception 14): $work/truncated/$file" "$work/err" ||
		fail "a truncated $file is refused with '$(cat "$work/err")'"
done

finish "glare"
