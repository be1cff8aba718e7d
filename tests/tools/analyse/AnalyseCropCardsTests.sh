#!/usr/bin/env bash
# analyse crop-cards: with a patterns folder that lacks the card network, then the line classifier,
# the run fails naming the missing file; with both on a photograph of a touching pair and a card apart it prints the
# three cards (all three lists with --all) and draws them.
# Usage: AnalyseCropCardsTests.sh ANALYSE WRITE_LANTERN_ID_CROP_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

mkdir -p "$work/empty" "$work/network" "$work/classifier"
"$write_data" "$work/network" "$work/classifier" "$work/table.png" || fail "the card-crop test data are not written"

# The folder alone, without the repository's package (which ships both files).
for missing in "empty:LanternIDSegmentation.cnnmodel" "network:LanternIDCropLinesClassifier.imodel"; do
	folder=${missing%%:*}
	file=${missing#*:}
	printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/$folder" >"$work/only.ini"
	"$analyse" --settings "$work/only.ini" crop-cards "$work/table.png" >"$work/out" 2>"$work/err"
	[[ $? -eq 1 ]] || fail "crop-cards without $file does not fail the run"
	[[ $(wc -l <"$work/err") -eq 1 ]] || fail "crop-cards without $file writes $(wc -l <"$work/err") lines"
	grep -q "$file" "$work/err" || fail "crop-cards without $file does not name it: $(cat "$work/err")"
done

cp "$work/classifier/LanternIDCropLinesClassifier.imodel" "$work/network/"
"$analyse" --patterns "$work/network" crop-cards "$work/table.png" "$work/table.png" --draw "$work/cards.png" \
	>/dev/null 2>&1
[[ $? -eq 2 ]] || fail "crop-cards --draw with two images is no usage error"
"$analyse" --patterns "$work/network" crop-cards "$work/table.png" --draw "$work/cards.png" >"$work/cards.json" 2>"$work/err" ||
	fail "crop-cards exits with $?: $(cat "$work/err")"
"$analyse" --patterns "$work/network" crop-cards --all "$work/table.png" >"$work/all.json" 2>"$work/err" ||
	fail "crop-cards --all exits with $?: $(cat "$work/err")"
python3 - "$work/cards.json" "$work/all.json" "$work/cards.png" <<'PYTHON' || fail "crop-cards does not give the three cards"
import json, sys
cards = [((30, 40), (230, 166)), ((230, 60), (400, 167)), ((440, 200), (570, 282))]
def boxes(quadrangles):
	return [((min(x for x, _ in q), min(y for _, y in q)), (max(x for x, _ in q), max(y for _, y in q))) for q in quadrangles]
def near(found, expected):
	return len(found) == len(expected) and all(
		abs(a - b) <= 7 for f, e in zip(found, expected) for fp, ep in zip(f, e) for a, b in zip(fp, ep))
best = json.loads(open(sys.argv[1]).read())
assert best["image"].endswith("table.png")
assert near(boxes(best["cards"]), cards), best
lists = json.loads(open(sys.argv[2]).read())["thresholds"]
assert [entry["threshold"] for entry in lists] == [0.5, 0.95, 0.2]
for i, entry in enumerate(lists):
	assert near(boxes(entry["cards"]), cards * (i + 1)), entry
assert open(sys.argv[3], "rb").read(8) == b"\x89PNG\r\n\x1a\n"
PYTHON

for arguments in "" "--draw" "--frame $work/table.png"; do
	"$analyse" crop-cards $arguments >/dev/null 2>"$work/err"
	[[ $? -eq 2 ]] || fail "crop-cards $arguments is no usage error"
done

finish "crop-cards"
