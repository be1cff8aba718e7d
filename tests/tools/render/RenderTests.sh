#!/usr/bin/env bash
# The render command: its files and ground truth, its determinism and its status 2 on a wrong line.
# Usage: RenderTests.sh RENDER
set -uo pipefail
render=$1
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$render" --seed 7 --count 2 --kind card "$work/a" || fail "render exits with $?"
for file in 7.png 7.mask.png 8.png 8.mask.png truth.json; do
	[[ -s "$work/a/$file" ]] || fail "no $file"
done
python3 -c "import json, sys; t = json.load(open(sys.argv[1])); assert [s['image'] for s in t] == ['7.png', '8.png'] and t[0]['words']" \
	"$work/a/truth.json" || fail "truth.json does not list both images with their words"
# The second image of seed 7 is the first of seed 8.
"$render" --seed 8 --count 1 --kind card "$work/b" || fail "render exits with $?"
cmp -s "$work/a/8.png" "$work/b/8.png" || fail "a sample depends on where its run starts"

# A photographed identity card: its truth doubles as train-id's markup.
"$render" --seed 3 --count 1 --kind idcard --layout 2 "$work/e" || fail "render --kind idcard exits with $?"
python3 -c "import json, sys; t = json.load(open(sys.argv[1])); m = json.load(open(sys.argv[2]))
assert m == {'images': t} and len(t[0]['pages']) == 1 and t[0]['fields'][0]['name'] == 'GivenNames'
assert sum(f['name'] == 'Address' for f in t[0]['fields']) == 2" "$work/e/truth.json" "$work/e/markup.json" ||
	fail "markup.json is not the card's truth as train-id's markup"
[[ ! -e "$work/a/markup.json" ]] || fail "a kind without layouts writes markup.json"

# Logos and photographed pages: their truth and their determinism.
"$render" --seed 4 --count 2 --kind logo --logo 3 "$work/f" || fail "render --kind logo exits with $?"
python3 -c "import json, sys; t = json.load(open(sys.argv[1])); assert [s['logos'][0]['logo'] for s in t] == [3, 3]
assert len(t[0]['logos'][0]['quad']) == 8" "$work/f/truth.json" || fail "the logo's truth is not its number and quadrangle"
"$render" --seed 5 --count 1 --kind logo --logo 3 "$work/g" || fail "render --kind logo exits with $?"
cmp -s "$work/f/5.png" "$work/g/5.png" || fail "a logo depends on where its run starts"
"$render" --seed 2 --count 1 --kind document --page "$work/f/4.png" "$work/h" || fail "render --kind document exits with $?"
python3 -c "import json, sys; t = json.load(open(sys.argv[1])); assert len(t[0]['page']) == 8" "$work/h/truth.json" ||
	fail "the document's truth is not its corners"
expect_status 1 "$render" --kind document --page "$work/none.png" "$work/c"

for line in "--kind logo --logo 4 $work/c" "--kind page --logo 1 $work/c" "--kind page --upright $work/c" "--kind document $work/c" \
	"--kind logo-page --page $work/f/4.png $work/c" "--kind poster $work/c" "--kind idcard --layout 3 $work/c" "--kind page --layout 0 $work/c" \ "--seed -1 $work/c" "--count" "--seed 1" "--size 3 $work/c" "$work/c $work/d"; do
	# shellcheck disable=SC2086
	expect_status 2 "$render" $line
done
finish "render"
