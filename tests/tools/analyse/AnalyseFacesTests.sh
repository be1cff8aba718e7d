#!/usr/bin/env bash
# The host tool's face verb on the portrait fixture, with the model package's cascades.
# Usage: AnalyseFacesTests.sh ANALYSE
set -uo pipefail
analyse=$1
# The host unloads the module at exit, and the leak checker of GCC 12's sanitizers then fails on the
# unloaded module's thread-local block (it reads freed memory) before it can report anything.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
portrait=$(cd "$(dirname "$0")/../../data" && pwd)/astronaut-portrait.png
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$analyse" faces --draw "$work/faces.png" "$portrait" >"$work/faces.json" 2>"$work/err" ||
	fail "faces exits with $?: $(cat "$work/err")"
python3 - "$work/faces.json" <<'PYTHON' || fail "faces does not print the portrait's one face as JSON"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["mode"] == "cascade" and result["count"] == 1, result
face = result["faces"][0]
assert 100 < face["left"] < face["right"] < 250 and 20 < face["top"] < face["bottom"] < 160, face
PYTHON
[[ -s "$work/faces.png" ]] || fail "faces --draw writes no image"
cmp -s "$work/faces.png" "$portrait" && fail "faces --draw draws nothing"

# The landmarks of the largest face: 77 points round its rectangle, drawn too.
"$analyse" faces --landmarks --draw "$work/landmarks.png" "$portrait" >"$work/landmarks.json" 2>"$work/err" ||
	fail "faces --landmarks exits with $?: $(cat "$work/err")"
python3 - "$work/landmarks.json" <<'PYTHON' || fail "faces --landmarks does not print 77 points of the face"
import json, sys
result = json.loads(open(sys.argv[1]).read())
landmarks = result["landmarks"]
face = landmarks["face"]
assert face == result["faces"][0], result
points = landmarks["points"]
assert len(points) == 77
width, height = face["right"] - face["left"], face["bottom"] - face["top"]
assert all(face["left"] - width / 5 <= x <= face["right"] + width / 5 and
           face["top"] - height / 5 <= y <= face["bottom"] + height / 5 for x, y in points), points
PYTHON
cmp -s "$work/landmarks.png" "$work/faces.png" && fail "faces --landmarks --draw draws no landmarks"

# No face network ships: the network mode fails while running, naming its file.
expect_status 1 "$analyse" faces --mode network "$portrait"
grep -q "Image.FaceDetector.cnnmodel" "$work/err" ||
	fail "faces --mode network says '$(cat "$work/err")'"

"$analyse" faces --mode sideways "$portrait" >/dev/null 2>"$work/err"
[[ $? -eq 2 ]] || fail "an unknown mode is not a usage error"
"$analyse" faces "$work/missing.png" >/dev/null 2>"$work/err"
[[ $? -eq 2 ]] || fail "a missing image is not a usage error"

finish "faces"
