#!/usr/bin/env bash
# The host tool on the images users have most, made by WriteOrdinaryImages: the text verbs on a 300-dpi
# A4 page and a 12-megapixel photograph, and every verb on black-and-white, gray, colour and RGBA
# images and on images without a resolution of odd sizes. Each run succeeds with a line of JSON per
# image (the language-group detectors fail naming the network that does not ship, as documented).
# The document, logo, quality and stamp verbs run on every format too (glare-map and clean-stamps
# also with the small models of their tests). Rendered upright pages keep
# their shape under remove-perspective, and files are found and named as the file system names them.
# Usage: AnalyseOrdinaryInputsTests.sh ANALYSE WRITE_ORDINARY_IMAGES RENDER SECTION [VERB IMAGE]
#        (section "documents" takes WRITE_QUALITY_TEST_DATA WRITE_STAMP_CLEANER_TEST_DATA
#        WRITE_READ_ID_TEST_DATA after it)
# Each section is a test of its own, so that ctest runs them side by side: "large VERB IMAGE" (one
# text verb on one large image), "formats" (every verb on every format), "pairs" (the verbs of one
# image against another, the trainers and the folders), "documents" (etalons, logos, quality, stamps),
# "upright" (rendered upright pages) and "names" (odd file names).
set -uo pipefail
analyse=$1
writer=$2
render=$3
section=$4
label="${*:4}"
source "$(dirname "$0")/../../Support/ShellChecks.sh"

images="$work/images"
mkdir -p "$images"
"$writer" "$images" || fail "WriteOrdinaryImages fails"

# run VERB-AND-OPTIONS -- IMAGE...: the verb succeeds and prints one JSON object per image.
run() {
	local arguments=()
	while [[ $1 != -- ]]; do
		arguments+=("$1")
		shift
	done
	shift
	"$analyse" "${arguments[@]}" "$@" >"$work/out" 2>"$work/err" ||
		{ fail "${arguments[*]} on ${*##*/} exits with $?: $(head -c 300 "$work/err")"; return; }
	[[ $(grep -c '^{' "$work/out") -eq $# ]] || fail "${arguments[*]} on ${*##*/} prints $(wc -l <"$work/out") lines"
}

# once VERB ARGUMENT...: the verb, which makes one thing of all its images, succeeds and prints one
# JSON object.
once() {
	"$analyse" "$@" >"$work/out" 2>"$work/err" || { fail "$* exits with $?: $(head -c 300 "$work/err")"; return; }
	[[ $(grep -c '^{' "$work/out") -eq 1 ]] || fail "$* prints $(head -c 300 "$work/out")"
}

# expect_missing_network NETWORK VERB ARGUMENT...: the run fails naming the network, which does not ship.
expect_missing_network() {
	local network=$1
	shift
	"$analyse" "$@" >"$work/out" 2>"$work/err"
	grep -qF "$network" "$work/err" || fail "$1 ${*: -1} says $(cat "$work/err")"
}

small=("$images/bw.png" "$images/gray.png" "$images/colour.png" "$images/rgba.png")
odd=("$images/wide-384x191.png" "$images/wide-500x120.png")

case $section in
large)
	verb=$5
	image="$images/$6"
	run "$verb" -- "$image"
	# The page's text is found.
	if [[ $verb == detect-text && $image == */page-a4.png ]]; then
		[[ $(grep -o '"quadrangle"' "$work/out" | wc -l) -ge 100 ]] ||
			fail "detect-text finds $(grep -o '"quadrangle"' "$work/out" | wc -l) words on the 300-dpi page"
	fi
	;;
formats)
	for verbs in "classify-thumbnail" "classify-thumbnail --rotations" "crop-cards --all" "detect-text" \
		"detect-text --detector craft" "detect-text --detector seglinks --options 3" "detect-text --evaluate-text-size" \
		"faces" "features --kind orb" "features --kind sift" "features --kind akaze" "features --kind kaze" \
		"features --kind brisk" "features --kind fast" "features --kind tarf" "features --kind words" \
		"form-junctions" "image-source" "lines" "orientation" "text-on-photo" "text-on-photo --quick" \
		"vanishing-points" "writing-type"; do
		read -r -a verb <<<"$verbs"
		run "${verb[@]}" -- "${small[@]}" "${odd[@]}"
	done
	;;
pairs)
	"$analyse" card-kinds --kind "$images/colour.png" -- "${small[@]}" "${odd[@]}" >"$work/out" 2>"$work/err" ||
		fail "card-kinds exits with $?: $(cat "$work/err")"
	[[ $(grep -c '^{' "$work/out") -eq 6 ]] || fail "card-kinds prints $(wc -l <"$work/out") lines"
	for image in "${small[@]}" "${odd[@]}"; do
		run crop-id -- "$image"
		run crop-passport -- "$image"
		run remove-perspective --out "$work/straight.png" -- "$image"
		run similarity "$image" -- "$images/gray.png"
		run match --kind orb "$image" -- "$images/colour.png"
		expect_missing_network Image.PatchLanguageGroupsClassifier.cnnmodel language-group "$image"
		once clean-stamps "$image" "$work/cleaned.png"
	done
	# The fixed-form verbs with the package's networks, on fields of one size in every format.
	for image in "${small[@]}"; do
		once filter-field --template "$images/gray.png" "$image" "$work/filtered.png"
		once field-features --out "$work/features" "$image"
		once filter-field --features "$work/features" "$image" "$work/filtered.png"
		once filter-variations "$image" "${small[@]:1}" "$work/filtered.png"
	done
	"$analyse" train-thumbnails --class 1 "${small[@]}" --class 2 "${odd[@]}" --out "$work/kinds.pat" \
		>"$work/out" 2>"$work/err" || fail "train-thumbnails exits with $?: $(cat "$work/err")"
	run classify-thumbnail --pattern "$work/kinds.pat" -- "${small[@]}" "${odd[@]}"
	"$analyse" duplicates "$images" >"$work/out" 2>"$work/err" || fail "duplicates exits with $?: $(cat "$work/err")"
	;;
documents)
	quality_writer=$5
	stamps_writer=$6
	read_id_writer=$7
	label=$section
	all=("${small[@]}" "${odd[@]}")
	# An etalon of each image, from it and the others, looked for on all of them; a logo pattern of
	# each kind from all of them (those unlike the first are skipped), looked for on all.
	for image in "${all[@]}"; do
		once build-etalon --out "$work/etalon.bin" "$image" "${all[@]}"
		run find-document --etalon "$work/etalon.bin" -- "${all[@]}"
	done
	for type in brisk sift; do
		once build-logo --type $type --id ordinary --out "$work/logo.pat" "${all[@]}"
		"$analyse" find-logo --pattern "$work/logo.pat" "${all[@]}" >"$work/out" 2>"$work/err" ||
			fail "find-logo --type $type exits with $?: $(head -c 300 "$work/err")"
		python3 -c 'import json, sys; assert len([json.loads(l) for l in open(sys.argv[1])]) == int(sys.argv[2])' \
			"$work/out" ${#all[@]} || fail "find-logo --type $type prints $(head -c 300 "$work/out")"
	done
	mkdir -p "$work/models" "$work/quality"
	"$quality_writer" "$work/models" "$work/quality" || fail "WriteQualityTestData fails"
	for verbs in "quality" "quality --blocks --glare --cnn" "glare-map --out $work/map.png" "glare-map --cnn"; do
		read -r -a verb <<<"$verbs"
		for image in "${all[@]}"; do
			run --patterns "$work/models" "${verb[@]}" -- "$image"
		done
	done
	"$stamps_writer" write "$work/stamps" || fail "WriteStampCleanerTestData fails"
	for image in "${all[@]}"; do
		once --patterns "$work/stamps/patterns" clean-stamps "$image" "$work/cleaned.png"
	done
	# The identity-document reader with the card and passport models of its test: the card model's own
	# crop, the pre-processor's card (--crop id) and given corners; the passport model finds no spread.
	"$read_id_writer" "$work/read-id" || fail "WriteReadIdTestData fails"
	for verbs in "--model Card" "--model Card --crop id" "--model Card --pages 10,10,300,10,300,180,10,180" \
		"--model Passport"; do
		read -r -a verb <<<"$verbs"
		run --patterns "$work/read-id/patterns" read-id "${verb[@]}" -- "${all[@]}"
	done
	;;
upright)
	# Upright rendered pages (words a degree or two askew at most) are not sheared or stretched: on
	# 600115 and 600116 the remover's strongest lines run at 45 and 59 degrees, against the words' level
	# lines.
	"$render" --seed 600100 --count 20 --kind page "$work/pages" >/dev/null || fail "the renderer fails"
	for seed in $(seq 600100 600119); do
		"$analyse" remove-perspective --out "$work/straight.png" "$work/pages/$seed.png" >"$work/out" 2>"$work/err" ||
			{ fail "remove-perspective on page $seed exits with $?: $(cat "$work/err")"; continue; }
		python3 - "$work/out" "$work/pages/$seed.png" "$seed" <<'PYTHON' || fail "remove-perspective reshapes upright page $seed: $(cat "$work/out")"
import json, struct, sys
result = json.loads(open(sys.argv[1]).read())
width, height = struct.unpack(">II", open(sys.argv[2], "rb").read(24)[16:24])
assert abs(result["width"] - width) <= 0.05 * width and abs(result["height"] - height) <= 0.05 * height
if sys.argv[3] in ("600115", "600116"):
    assert result["kind"] == 1 and result["unchanged"] == "vanishing point unreliable"
    assert (result["width"], result["height"]) == (width, height)
PYTHON
	done
	;;
names)
	# Names as the file system has them: a quote and a backslash in a folder and a file name, and a
	# byte that is no UTF-8 (Latin-1 e acute), which the JSON gives as the escaped lone surrogate.
	folder="$work/a\"b\\c"
	mkdir -p "$folder"
	cp "$images/gray.png" "$folder/x\\y\".png"
	cp "$images/gray.png" "$folder/$(printf 'caf\xe9').png"
	for verb in detect-text orientation classify-thumbnail; do
		"$analyse" "$verb" "$folder/x\\y\".png" "$folder/$(printf 'caf\xe9').png" >"$work/out" 2>"$work/err" ||
			fail "$verb on odd names exits with $?: $(cat "$work/err")"
		grep -qF '{"image": "'"$work"'/a\"b\\c/x\\y\".png", ' "$work/out" ||
			fail "$verb does not name the file with a quote and a backslash: $(head -c 200 "$work/out")"
		grep -qF '{"image": "'"$work"'/a\"b\\c/caf\udce9.png", ' "$work/out" ||
			fail "$verb does not name the file with a byte that is no UTF-8: $(tail -1 "$work/out" | head -c 200)"
	done
	;;
*) fail "unknown section $section" ;;
esac

finish "ordinary inputs ($label)"
