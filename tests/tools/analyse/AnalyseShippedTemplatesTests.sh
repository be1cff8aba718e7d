#!/usr/bin/env bash
# find-logo and find-document with the shipped logo patterns (models/logos) and the reference card's
# etalon (models/etalons) on committed held-out renders: the logo of the page is found where it lies
# (its box's centre inside the truth's quadrangle) and no other, the card's four corners within 5 px;
# a pattern or etalon cut short makes the verb exit 1 with the archive error.
# Usage: AnalyseShippedTemplatesTests.sh ANALYSE
set -uo pipefail
analyse=$1
source "$(dirname "$0")/../../Support/ShellChecks.sh"
data=$(dirname "$0")/data
models=$(dirname "$0")/../../../models

patterns=()
for file in "$models"/logos/*.brisk; do
	patterns+=(--pattern "$file")
done
"$analyse" find-logo "${patterns[@]}" --draw "$work/logos.png" "$data/logo-page.png" >"$work/logos.json" \
	2>"$work/err" || fail "find-logo exits with $?: $(cat "$work/err")"
[[ -s "$work/logos.png" ]] || fail "--draw writes no picture"
python3 - "$work/logos.json" "$data/logo-page.json" <<'CHECK' || fail "the page's logos are not found where they lie"
import json, sys
found = json.load(open(sys.argv[1]))["logos"]
truth = json.load(open(sys.argv[2]))["logos"]
def inside(quad, p):
    s = [(quad[(k + 1) % 4][0] - quad[k][0]) * (p[1] - quad[k][1]) - (quad[(k + 1) % 4][1] - quad[k][1]) * (p[0] - quad[k][0]) >= 0 for k in range(4)]
    return all(s) or not any(s)
assert len(found) == len(truth) > 0, found
for logo in truth:
    quad = [(logo["quad"][2 * k], logo["quad"][2 * k + 1]) for k in range(4)]
    mine = [f for f in found if f["id"] == "logo-%d" % logo["logo"]]
    assert len(mine) == 1, (logo, found)
    box = mine[0]["quadrangle"]
    assert inside(quad, (sum(x for x, _ in box) / 4, sum(y for _, y in box) / 4)), (logo, box)
CHECK

"$analyse" find-document --etalon "$models/etalons/refcard-en.etalon" "$data/refcard-photo.png" >"$work/card.json" \
	2>"$work/err" || fail "find-document exits with $?: $(cat "$work/err")"
python3 - "$work/card.json" "$data/refcard-photo.json" <<'CHECK' || fail "the card's corners are not found"
import json, math, sys
found = json.load(open(sys.argv[1]))
page = json.load(open(sys.argv[2]))["page"]
assert found["found"], found
errors = [math.dist(found["corners"][k], (page[2 * k], page[2 * k + 1])) for k in range(4)]
assert max(errors) <= 5, errors
CHECK

head -c 2000 "$models/etalons/refcard-en.etalon" >"$work/short.etalon"
expect_status 1 "$analyse" find-document --etalon "$work/short.etalon" "$data/refcard-photo.png"
first=("$models"/logos/*.brisk)
head -c 2000 "${first[0]}" >"$work/short.brisk"
expect_status 1 "$analyse" find-logo --pattern "$work/short.brisk" "$data/logo-page.png"
finish "shipped templates"
