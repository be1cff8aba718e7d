#!/usr/bin/env bash
# analyse card-kinds: the shipped embedding network is the one its program writes; learnt from one
# face each of five card designs (with the package's network and TARF vocabularies), every design is
# recognised and verified on a photograph of it in perspective on another background, its card's
# corners found within 30 pixels (the verification maps them by a similarity); the kinds saved with --save and read with --load classify alike; wrong command lines
# are usage errors.
# Usage: AnalyseCardKindsTests.sh ANALYSE WRITE_CARD_KINDS_TEST_DATA WRITE_ID_CLASSIFIER_NETWORK SHIPPED_NETWORK
set -uo pipefail
analyse=$1
write_data=$2
write_network=$3
shipped=$4
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$write_network" "$work/network.cnnmodel" >/dev/null || fail "the embedding network is not written"
cmp -s "$work/network.cnnmodel" "$shipped" || fail "the shipped network differs from what its program writes"

mkdir -p "$work/data"
"$write_data" "$work/data" || fail "the card-kinds test data are not written"
kinds=()
photos=()
for design in 0 1 2 3 4; do
	kinds+=(--kind "$work/data/design-$design.png")
	photos+=("$work/data/photo-$design.png")
done
"$analyse" card-kinds "${kinds[@]}" --save "$work/kinds" -- "${photos[@]}" \
	>"$work/learnt.json" 2>"$work/err" || fail "card-kinds exits with $?: $(cat "$work/err")"
"$analyse" card-kinds --load "$work/kinds" "${photos[@]}" >"$work/loaded.json" \
	2>"$work/err" || fail "card-kinds --load exits with $?: $(cat "$work/err")"
cmp -s "$work/learnt.json" "$work/loaded.json" || fail "the loaded kinds classify otherwise: $(cat "$work/loaded.json")"
# Progress on a terminal: each image counted, and the same lines on standard output.
python3 "$(dirname "$0")/RunOnTerminal.py" "$work/shown.json" "$work/shown.txt" "$analyse" card-kinds \
	--load "$work/kinds" "${photos[@]}" || fail "card-kinds on a terminal exits with $?"
grep -q -F $'\rcard-kinds: 0 / 5' "$work/shown.txt" && grep -q -F $'\rcard-kinds: 5 / 5' "$work/shown.txt" ||
	fail "card-kinds on a terminal shows $(cat -v "$work/shown.txt")"
cmp -s "$work/shown.json" "$work/loaded.json" || fail "card-kinds on a terminal prints otherwise"
python3 - "$work/learnt.json" "$work/data/corners.json" <<'PYTHON' || fail "card-kinds does not recognise the designs"
import json, sys
results = [json.loads(line) for line in open(sys.argv[1])]
corners = json.load(open(sys.argv[2]))
assert len(results) == 5, results
for design, (result, drawn) in enumerate(zip(results, corners)):
	assert result["image"].endswith("photo-%d.png" % design), result
	assert result["cluster"] == design and result["verified"], result
	for found, expected in zip(result["quadrangle"], drawn):
		assert all(abs(f - e) <= 30 for f, e in zip(found, expected)), (result, drawn)
PYTHON

sample="$work/data/design-0.png"
EXPECTED="either --kind groups or --load" expect_usage_error card-kinds "$sample"
EXPECTED="either --kind groups or --load" expect_usage_error card-kinds --kind "$sample" --load "$work/kinds" "$sample"
EXPECTED="--save or --load" expect_usage_error card-kinds --load "$work/kinds" --save "$work/other" "$sample"
EXPECTED="needs sample images" expect_usage_error card-kinds --kind --kind "$sample" -- "$sample"
EXPECTED="needs an image file" expect_usage_error card-kinds --kind "$sample"
EXPECTED="--threshold needs a distance" expect_usage_error card-kinds --threshold -1 --kind "$sample" -- "$sample"
EXPECTED="--threshold needs a distance" expect_usage_error card-kinds --threshold 0.1x --kind "$sample" -- "$sample"
EXPECTED="no such folder" expect_usage_error card-kinds --load "$work/missing" "$sample"
EXPECTED="no such file" expect_usage_error card-kinds --kind "$work/missing.png" -- "$sample"
EXPECTED="unknown option of card-kinds" expect_usage_error card-kinds --kinds "$sample" -- "$sample"

finish "card-kinds"
