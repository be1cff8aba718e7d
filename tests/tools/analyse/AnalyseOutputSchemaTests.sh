#!/usr/bin/env bash
# Every verb that runs on the shipped models, run as a user would: from a folder outside the
# repository, with relative image and output paths; each output is checked against the documented
# schema (docs/analyse-output.schema.json) and each file named by --out lands in that folder.
# Usage: AnalyseOutputSchemaTests.sh ANALYSE RENDER PHOTOGRAPH
set -uo pipefail
analyse=$1
render=$2
photograph=$3
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../../docs/analyse-output.schema.json"
source "$here/../../Support/ShellChecks.sh"

cd "$work" || exit 1
"$render" --seed 5 --count 1 --kind page rendered >/dev/null || fail "render a page"
cp rendered/5.png page.png && cp "$photograph" photo.jpg && mkdir folder && cp page.png photo.jpg folder/

# check VERB ARGUMENTS...: the verb runs and its output fits the schema's form of VERB.
check() {
	local verb=$1
	"$analyse" "$@" >out.json 2>err.txt || { fail "$* exits with $?: $(head -c 300 err.txt)"; return; }
	python3 "$here/ValidateOutput.py" "$schema" "$verb" out.json 2>schema.txt ||
		fail "$* does not fit the schema: $(cat schema.txt)"
}

check create Image.Analysis.DetectedObjects
check detect-text page.png photo.jpg
check detect-text --evaluate-text-size page.png
check detect-text --detector seglinks page.png
check lines page.png
check text-on-photo photo.jpg
check text-on-photo --quick photo.jpg
check features --kind orb --count 20 page.png
check features --kind tarf --count 5 page.png
check match --kind orb page.png photo.jpg
check match --kind sift --model homography page.png page.png
check similarity page.png page.png
check form-junctions page.png
check vanishing-points --no-text photo.jpg
check vanishing-points photo.jpg
check image-source photo.jpg page.png
check orientation page.png
check writing-type page.png
check faces --landmarks photo.jpg
check classify-thumbnail page.png
check crop-id --out card.png photo.jpg
check crop-cards photo.jpg
check crop-cards --all photo.jpg
check crop-passport photo.jpg
check remove-perspective --out straight.png photo.jpg
check quality page.png
check duplicates --index gist folder
check build-logo --type brisk --id heading --out logo.pat page.png@30,90,200,130
check find-logo --pattern logo.pat page.png
check build-etalon --out etalon.dat page.png page.png
check find-document --etalon etalon.dat page.png
check train-thumbnails --class 1 page.png --class 2 photo.jpg --out thumbnails.pat
check classify-thumbnail --pattern thumbnails.pat page.png
for written in card.png straight.png logo.pat etalon.dat thumbnails.pat; do
	[[ -s "$written" ]] || fail "$written is not written into the caller's folder"
done

# --draw of the geometry verbs: a picture in the caller's folder that differs from the image where the
# geometry is drawn; match's holds both images side by side.
check detect-text --draw text.png page.png
check lines --draw lines.png page.png
check form-junctions --draw junctions.png page.png
check match --kind orb --draw pair.png page.png photo.jpg
check text-on-photo --draw words.png photo.jpg
check crop-id --draw card-outline.png photo.jpg
check crop-passport --draw spread.png photo.jpg
check vanishing-points --no-text --draw vanishing.png photo.jpg
for drawn in text.png lines.png words.png card-outline.png spread.png vanishing.png; do
	original=page.png
	[[ "$drawn" == text.png || "$drawn" == lines.png ]] || original=photo.jpg
	"$analyse" similarity "$original" "$drawn" >similar.json 2>err.txt || fail "similarity of $drawn: $(cat err.txt)"
	python3 -c 'import json, sys; sys.exit(json.load(open("similar.json"))["similarity"] >= 1)' ||
		fail "$drawn shows nothing drawn: $(cat similar.json)"
done
python3 - <<'PYTHON' || fail "the drawn pair is not page and photograph side by side"
import struct
size = lambda name: struct.unpack(">II", open(name, "rb").read()[16:24])
(pw, ph), (width, height) = size("page.png"), size("pair.png")
assert (width, height) == (pw + 1004, max(ph, 958)), (width, height)
PYTHON
[[ -s junctions.png ]] || fail "form-junctions --draw writes nothing"
EXPECTED="--draw takes one image" expect_usage_error lines --draw two.png page.png page.png

# A model that is nowhere: one line naming the file and the folders searched.
expect_status 1 "$analyse" --patterns rendered clean-stamps photo.jpg cleaned.png
grep -q "^analyse: model file StampCleaner.cnnmodel not found in the patterns folders: rendered, .*models$" "$work/err" ||
	fail "a missing model says '$(cat "$work/err")'"

finish "output schema"
