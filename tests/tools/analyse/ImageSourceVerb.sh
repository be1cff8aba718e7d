#!/usr/bin/env bash
# analyse image-source on a JPEG whose EXIF block names a digital still camera (data/camera.jpg,
# written by libexif with the camera tags of tests/Support/ExifJpeg.cpp): valid JSON with the EXIF
# vector, the digital-born probability and the names of the models that do not ship.
# Usage: ImageSourceVerb.sh ANALYSE
set -uo pipefail
analyse=$1
data=$(dirname "$0")/data
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$analyse" image-source "$data/camera.jpg" >"$work/camera.json" 2>"$work/err" || fail "image-source exits with $?: $(cat "$work/err")"
python3 - "$work/camera.json" <<'PYTHON' || fail "the camera's JSON: see above"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["camera"] is True, result["camera"]
assert result["categorical"] == {"FileSource": "3", "SceneType": "1", "MakeModel": "cameramakermodel"}, result["categorical"]
flags = result["exif"]["flags"]
assert len(flags) == 19 and flags["FocalLength"] == 1 and flags["OECF"] == 0, flags
vector = result["exif"]["vector"]
assert len(vector) == 25 and vector[19:] == [1, 0, 1, 0, 1, 1], vector
digital = result["digital_born"]
assert len(digital["runs"]) == 4 and len(digital["largest_row_differences"]) == 8, digital
assert 0 <= digital["probability"] <= 1, digital
assert result["source"] == {"source": 0, "source_name": "camera_photo", "confidence": 1}, result["source"]
PYTHON

# Without the camera rule the EXIF classifier is needed, and it does not ship.
cp "$data/camera.jpg" "$work/plain.jpg"
python3 - "$work/plain.jpg" <<'PYTHON'
import sys
# Drops the APP1 block that follows the start-of-image marker.
data = open(sys.argv[1], "rb").read()
assert data[2:4] == b"\xff\xe1"
length = int.from_bytes(data[4:6], "big")
open(sys.argv[1], "wb").write(data[:2] + data[4 + length:])
PYTHON
"$analyse" image-source --exif-only "$work/plain.jpg" >"$work/plain.json" || fail "image-source --exif-only exits with $?"
python3 - "$work/plain.json" <<'PYTHON' || fail "the plain JPEG's JSON: see above"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["camera"] is False
assert result["exif"]["vector"] == [0] * 25, result["exif"]
assert "digital_born" not in result
assert result["source"] == {"missing": "Image.PhotoScanExifClassifier.imodel"}, result["source"]
PYTHON

EXPECTED="unknown option of image-source: --frobnicate"
"$analyse" image-source --frobnicate "$data/camera.jpg" >/dev/null 2>"$work/err"
[[ $? -eq 2 ]] && grep -q "$EXPECTED" "$work/err" || fail "a wrong option: $(cat "$work/err")"
"$analyse" image-source >/dev/null 2>"$work/err"
[[ $? -eq 2 ]] || fail "no image file is not a usage error"

finish "image-source"
