#!/usr/bin/env bash
# Every verb, run as a user would: from a folder outside the repository, with relative image and
# output paths; each output is checked against the documented schema (docs/analyse-output.schema.json)
# and each file named by --out lands in that folder. The verbs whose networks or models do not ship
# run on the small ones the tests build, the trainers on the tests' data.
# The verbs come in four groups, run one at a time: pages (the page and photograph analysers), stores
# (the crops, and the verbs that store what they find or learn), built (on the tests' networks) and
# drawn (--draw).
# Usage: AnalyseOutputSchemaTests.sh pages|stores|built|drawn ANALYSE RENDER PHOTOGRAPH
#   WRITE_LANGUAGE_GROUP_NETWORKS WRITE_QUALITY_DATA WRITE_STAMP_CLEANER_DATA WRITE_FIXED_FORMS_DATA
#   WRITE_READ_ID_DATA WRITE_TRAIN_ID_DATA WRITE_CARD_KINDS_DATA
set -uo pipefail
group=$1
analyse=$2
render=$3
photograph=$4
write_language_groups=$5
write_quality=$6
write_stamps=$7
write_fixed_forms=$8
write_read_id=$9
write_train_id=${10}
write_card_kinds=${11}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../../docs/analyse-output.schema.json"
source "$here/../../Support/ShellChecks.sh"

cd "$work" || exit 1
"$render" --seed 5 --count 1 --kind page rendered >/dev/null || fail "render a page"
cp rendered/5.png page.png && cp "$photograph" photo.jpg && mkdir folder && cp page.png photo.jpg folder/

# check VERB ARGUMENTS...: the verb runs and its output fits the schema's form of VERB.
check() {
	check_with_patterns "" "$@"
}
# check_with_patterns FOLDER VERB ARGUMENTS...: the same with the patterns folder FOLDER searched first
# (none when empty).
check_with_patterns() {
	local patterns=() verb=$2
	[[ -n "$1" ]] && patterns=(--patterns "$1")
	shift
	"$analyse" "${patterns[@]}" "$@" >out.json 2>err.txt || { fail "$* exits with $?: $(head -c 300 err.txt)"; return; }
	python3 "$here/ValidateOutput.py" "$schema" "$verb" out.json 2>schema.txt ||
		fail "$* does not fit the schema: $(cat schema.txt)"
}

pages() {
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
}

stores() {
	check crop-id --out card.png photo.jpg
	check crop-cards photo.jpg
	check crop-cards --all photo.jpg
	check crop-passport photo.jpg
	check remove-perspective --out straight.png photo.jpg
	check quality page.png
	check clean-stamps page.png stamps-cleaned.png
	check duplicates --index gist folder
	check build-logo --type brisk --id heading --out logo.pat page.png@30,90,200,130
	check find-logo --pattern logo.pat page.png
	check build-etalon --out etalon.dat page.png page.png
	check find-document --etalon etalon.dat page.png
	check train-thumbnails --class 1 page.png --class 2 photo.jpg --out thumbnails.pat
	check classify-thumbnail --pattern thumbnails.pat page.png
	check segment-documents photo.jpg
	mkdir kinds-data && "$write_card_kinds" kinds-data >/dev/null || fail "write the card-kinds data"
	check card-kinds --kind kinds-data/design-0.png --kind kinds-data/design-1.png --save kinds -- kinds-data/photo-1.png
	check card-kinds --load kinds kinds-data/photo-0.png

	for written in card.png straight.png stamps-cleaned.png logo.pat etalon.dat thumbnails.pat kinds; do
		[[ -e "$written" ]] || fail "$written is not written into the caller's folder"
	done
}

# The verbs whose networks or models are the tests' own.
built() {
	mkdir language-groups && "$write_language_groups" language-groups || fail "write the language-group networks"
	check_with_patterns language-groups language-group page.png
	check_with_patterns language-groups language-group --mobile photo.jpg
	mkdir quality quality-images && "$write_quality" quality quality-images || fail "write the quality data"
	check_with_patterns quality glare-map --out glare.png page.png
	check_with_patterns quality glare-map --cnn photo.jpg
	check_with_patterns quality quality --blocks --glare --cnn page.png
	"$write_stamps" write stamps || fail "write the stamp cleaner's network"
	check_with_patterns stamps/patterns clean-stamps page.png cleaned.png
	mkdir forms forms-images && "$write_fixed_forms" forms forms-images || fail "write the fixed-form data"
	check_with_patterns forms filter-field --template forms-images/template.png forms-images/field.png field.png
	check_with_patterns forms field-features --out field-features.bin forms-images/template.png
	check_with_patterns forms filter-field --features field-features.bin forms-images/field.png field-again.png
	check_with_patterns forms filter-variations forms-images/field.png forms-images/var1.png forms-images/var2.png \
		forms-images/var3.png variations.png
	"$write_read_id" id-card || fail "write the identity-document data"
	check_with_patterns id-card/patterns read-id --model Card --pages 100,80,900,80,900,585,100,585 id-card/card.png
	check_with_patterns id-card/patterns read-id --model Card id-card/card.png
	mkdir id-faces && "$write_train_id" id-faces 6 || fail "write the train-id data"
	check train-id --layout id-faces/layout.json --markup id-faces/markup.json --out Face.pat --classifier 2 --log train.log
	for written in glare.png cleaned.png field.png field-features.bin field-again.png variations.png Face.pat; do
		[[ -e "$written" ]] || fail "$written is not written into the caller's folder"
	done
}

# drawn: --draw of the geometry verbs: a picture in the caller's folder that differs from the image
# where the geometry is drawn; match's holds both images side by side. Then a model that is nowhere:
# one line naming the file and the folders searched.
drawn() {
	check detect-text --draw text.png page.png
	check lines --draw lines.png page.png
	check form-junctions --draw junctions.png page.png
	check match --kind orb --draw pair.png page.png photo.jpg
	check text-on-photo --draw words.png photo.jpg
	check crop-id --draw card-outline.png photo.jpg
	check crop-passport --draw spread.png photo.jpg
	check vanishing-points --no-text --draw vanishing.png photo.jpg
	mkdir kinds-data && "$write_card_kinds" kinds-data >/dev/null || fail "write the card-kinds data"
	check card-kinds --kind kinds-data/design-0.png --draw kind.png -- kinds-data/photo-0.png
	for drawn in text.png lines.png words.png card-outline.png spread.png vanishing.png kind.png; do
		original=photo.jpg
		[[ "$drawn" == text.png || "$drawn" == lines.png ]] && original=page.png
		[[ "$drawn" == kind.png ]] && original=kinds-data/photo-0.png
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
	EXPECTED="--draw takes one image" expect_usage_error card-kinds --kind kinds-data/design-0.png --draw two.png \
		-- kinds-data/photo-0.png kinds-data/photo-1.png

	expect_status 1 "$analyse" --patterns rendered language-group photo.jpg
	grep -q "^analyse: model file Image.PatchLanguageGroupsClassifier.cnnmodel not found in the patterns folders: rendered, .*models$" "$work/err" ||
		fail "a missing model says '$(cat "$work/err")'"
}

# Every verb the tool lists is run by one of the groups and has its form in the schema.
every_verb() {
	"$analyse" --help >help.txt || fail "--help exits with $?"
	mapfile -t verbs < <(sed -n '/^Verbs:/,$s/^  \([a-z][a-z-]*\) .*/\1/p' help.txt)
	((${#verbs[@]} >= 30)) || fail "--help lists ${#verbs[@]} verbs"
	for verb in "${verbs[@]}"; do
		grep -q -E "^	(check|check_with_patterns [^ ]+) $verb( |$)" "$0" ||
			fail "no group runs $verb"
		grep -q "\"verb:$verb\"" "$schema" || fail "the schema has no form of $verb"
	done
}

case $group in
pages | stores | built) $group ;;
drawn) drawn && every_verb ;;
*) echo "no group $group" >&2 && exit 2 ;;
esac
finish "output schema ($group)"
