#!/usr/bin/env bash
# analyse train-id: usage errors; layouts the model builder refuses, a markup field the layout lacks and
# an unreadable image exit 2 and leave MODEL alone; on ten rendered identity card faces of
# WriteTrainIdTestData (and one entry marked outside its page, refused) it prints the images used and
# refused and the training quality, writes its reports to --log or standard error and the model to
# MODEL, with which read-id reads a held-out face.
# Usage: AnalyseTrainIdTests.sh ANALYSE WRITE_TRAIN_ID_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$write_data" "$work" 10 || fail "the test data is not written"
layout="$work/layout.json"
markup="$work/markup.json"
model="$work/Face.pat"

EXPECTED="train-id needs --layout LAYOUT.json, --markup MARKUP.json and --out MODEL.pat" \
	expect_usage_error train-id --layout "$layout" --markup "$markup"
EXPECTED="unknown option of train-id: --model" expect_usage_error train-id --model Face
EXPECTED="--classifier takes 0 to 5, not 6" expect_usage_error train-id --layout "$layout" --markup "$markup" \
	--out "$model" --classifier 6
EXPECTED="--tune searches the parameters of the classifiers 0 and 1 only" expect_usage_error train-id \
	--layout "$layout" --markup "$markup" --out "$model" --classifier 2 --tune

# Refused input leaves an earlier model as it was.
echo "earlier model" >"$model"
bad_layout() { echo "$1" >"$work/bad-layout.json"; }
bad_layout '{"name": "Face", "type": "card", "pages": [{"name": "front"}, {"name": "front"}]}'
EXPECTED="the model builder refuses the page front (a name given twice)" expect_usage_error train-id \
	--layout "$work/bad-layout.json" --markup "$markup" --out "$model"
bad_layout '{"name": "Face", "type": "passport", "pages": [{"name": "front", "fields": [{"name": "Header"}]}]}'
EXPECTED="the model builder refuses the layout $work/bad-layout.json (a passport of 1 page" expect_usage_error \
	train-id --layout "$work/bad-layout.json" --markup "$markup" --out "$model"
bad_layout '{"name": "Face", "type": "card", "pages": [{"name": "front", "fields": [{"name": "A"}, {"name": "A"}]}]}'
EXPECTED="the model builder refuses the field A of the page front" expect_usage_error train-id \
	--layout "$work/bad-layout.json" --markup "$markup" --out "$model"
bad_layout '{"name": "Face", "type": "booklet", "pages": []}'
EXPECTED="needs the type card or passport" expect_usage_error train-id --layout "$work/bad-layout.json" \
	--markup "$markup" --out "$model"
bad_layout '{"name": "Face", "type": "card", "pages": [{"name": "front", "fields": [{"name": "Header", "multi_line": tru'
EXPECTED="cannot read the layout $work/bad-layout.json" expect_usage_error train-id \
	--layout "$work/bad-layout.json" --markup "$markup" --out "$model"
sed 's/"Value"/"Surname"/' "$markup" >"$work/unknown-field.json"
EXPECTED="the layout has no field Surname on page 0" expect_usage_error train-id --layout "$layout" \
	--markup "$work/unknown-field.json" --out "$model"
sed 's/"page": 0/"page": 1/' "$markup" >"$work/other-page.json"
EXPECTED="the layout has no field Header on page 1" expect_usage_error train-id --layout "$layout" \
	--markup "$work/other-page.json" --out "$model"
echo "no image" >"$work/770005.txt"
sed 's/770005.png/770005.txt/' "$markup" >"$work/unreadable.json"
EXPECTED="cannot read the image $work/770005.txt" expect_usage_error train-id --layout "$layout" \
	--markup "$work/unreadable.json" --out "$model"
[[ $(cat "$model") == "earlier model" ]] || fail "a refused training changes MODEL"

"$analyse" train-id --layout "$layout" --markup "$markup" --out "$model" --log "$work/train.log" \
	>"$work/trained.json" 2>"$work/err" || fail "train-id exits with $?: $(cat "$work/err")"
[[ -s "$work/err" ]] && fail "train-id with --log writes to stderr: $(head -3 "$work/err")"
grep -q "Calculating features" "$work/train.log" || fail "the training reports are not in the log"
# Without --log the reports go to standard error, and standard output holds the JSON alone.
"$analyse" train-id --layout "$layout" --markup "$markup" --out "$work/Linear.pat" --classifier 2 \
	>"$work/linear.json" 2>"$work/linear.err" || fail "train-id --classifier 2 exits with $?"
grep -q "Calculating features" "$work/linear.err" || fail "the reports are not on standard error"

mkdir -p "$work/patterns/IDReader"
cp "$model" "$work/patterns/IDReader/Face.pat"
"$analyse" --patterns "$work/patterns" read-id --model Face --pages "$(cat "$work/held-out-pages.txt")" \
	"$work/held-out.png" >"$work/read.json" 2>"$work/err" || fail "read-id with the trained model exits with $?: $(cat "$work/err")"
python3 - "$work" <<'PYTHON' || fail "train-id's output or the reading with its model is wrong"
import json, os, sys
work = sys.argv[1]
for name in ("trained.json", "linear.json"):
    trained = json.load(open(os.path.join(work, name)))
    used = [os.path.basename(image) for image in trained["used"]]
    assert used == ["%d.png" % (770000 + i) for i in range(10)], trained
    assert [os.path.basename(image) for image in trained["refused"]] == ["770000.png"], trained
    assert 0.5 < trained["quality"] <= 1, trained
[read] = [json.loads(line) for line in open(os.path.join(work, "read.json"))]
assert read["found"] is True and read["document"] == "Face" and read["status"] == "ok", read
assert read["fields"] and all(field["name"] in ("Header", "Value") for field in read["fields"]), read
PYTHON

finish "train-id"
