#!/usr/bin/env bash
# The text-on-photo verb on opencv-doc's sign photograph with the model package's scene-text
# classifiers, and detect-text's text heights.
# Usage: AnalyseTextOnPhotoTests.sh ANALYSE RENDER PHOTOGRAPH
set -uo pipefail
analyse=$1
render=$2
photograph=$3
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$analyse" text-on-photo --rectified "$work/words" "$photograph" >"$work/words.json" 2>"$work/err" ||
	fail "text-on-photo exits with $?: $(cat "$work/err")"
"$analyse" text-on-photo --downscale 2 --omit-images "$photograph" >"$work/reduced.json" 2>"$work/err" ||
	fail "text-on-photo --downscale 2 exits with $?: $(cat "$work/err")"
"$analyse" text-on-photo --quick "$photograph" >"$work/quick.json" 2>"$work/err" ||
	fail "text-on-photo --quick exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "text-on-photo does not print the words and the estimate as JSON"
import json, os, sys
work = sys.argv[1]
result = json.loads(open(os.path.join(work, "words.json")).read())
areas = result["areas"]
assert result["estimate"] in (0, 1, 2, 3) and len(areas) >= 2, result
for a in areas:
    assert len(a["quadrangle"]) == 4 and all(len(p) == 2 for p in a["quadrangle"])
    assert len(a["lower_base_segment"]) == 2 and len(a["upper_base_segment"]) == 2
    assert abs(a["direction"][0] ** 2 + a["direction"][1] ** 2 - 1) < 1e-6
    assert a["light_text"] in (True, False) and a["vertical"] in (True, False) and a["letter_height"] > 0
    assert len(a["transformation"]) == 9 and len(a["inverse_transformation"]) == 9
    assert all(side > 0 for side in a["normalized_size"])
# One straightened word image per word.
assert sorted(os.listdir(os.path.join(work, "words"))) == sorted(
    "scenetext03.%d.png" % i for i in range(len(areas))), os.listdir(os.path.join(work, "words"))
assert len(json.loads(open(os.path.join(work, "reduced.json")).read())["areas"]) >= 1
assert json.loads(open(os.path.join(work, "quick.json")).read())["text"] is True
PYTHON

# A blank photograph has no words and a letter size that stays unknown (2).
python3 -c "import sys; sys.stdout.buffer.write(b'P5 160 120 255\n' + bytes([200]) * (160 * 120))" >"$work/blank.pgm"
"$analyse" text-on-photo "$work/blank.pgm" >"$work/blank.json" 2>"$work/err" ||
	fail "text-on-photo on a blank photograph exits with $?: $(cat "$work/err")"
python3 - "$work/blank.json" <<'PYTHON' || fail "text-on-photo on a blank photograph says $(cat "$work/blank.json")"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["estimate"] == 2 and result["areas"] == [], result
PYTHON

expect_usage_error() {
	"$analyse" "$@" >"$work/out" 2>"$work/err"
	local status=$?
	[[ $status -eq 2 ]] || fail "'$*' exits with $status, not 2"
	[[ $(wc -l <"$work/err") -eq 1 ]] || fail "'$*' writes $(wc -l <"$work/err") lines to stderr"
	grep -q -- "$EXPECTED" "$work/err" || fail "'$*' says '$(cat "$work/err")', not '$EXPECTED'"
}
EXPECTED="--downscale needs a factor of at least 1" expect_usage_error text-on-photo --downscale 0 "$photograph"
EXPECTED="--rectified needs" expect_usage_error text-on-photo --omit-images --rectified "$work/x" "$photograph"
EXPECTED="text-on-photo needs an image file" expect_usage_error text-on-photo --quick

"$render" --seed 100003 --count 1 --kind page "$work/rendered" >/dev/null || fail "render exits with $?"
"$analyse" detect-text --evaluate-text-size "$work/rendered/100003.png" >"$work/sizes.json" 2>"$work/err" ||
	fail "detect-text --evaluate-text-size exits with $?: $(cat "$work/err")"
python3 - "$work/sizes.json" <<'PYTHON' || fail "detect-text --evaluate-text-size does not print the text heights"
import json, sys
size = json.loads(open(sys.argv[1]).read())["text_size"]
assert 0 < size["lower"] <= size["main"] <= size["upper"], size
PYTHON

finish "text-on-photo"
