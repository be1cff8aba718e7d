#!/usr/bin/env bash
# read-id with the shipped card models (models/IDReader): the committed held-out photograph of a
# Valmora card gives every marked value line (IoU >= 0.5 with a line of its field's name) and no
# other, --draw writes the preview; a model cut short in a --patterns folder makes read-id exit 1
# with the archive error, naming the file.
# Usage: AnalyseShippedIdModelsTests.sh ANALYSE
set -uo pipefail
analyse=$1
source "$(dirname "$0")/../../Support/ShellChecks.sh"
data=$(dirname "$0")/data
models=$(dirname "$0")/../../../models

"$analyse" read-id --model Valmora --draw "$work/preview.png" "$data/idcard-valmora.png" >"$work/read.json" \
	2>"$work/err" || fail "read-id exits with $?: $(cat "$work/err")"
[[ -s "$work/preview.png" ]] || fail "--draw writes no preview"
python3 - "$work/read.json" "$data/idcard-valmora.json" <<'CHECK' || fail "the sample's fields are not all read"
import json, sys
read = json.load(open(sys.argv[1]))
marked = json.load(open(sys.argv[2]))["fields"]
assert read["found"] and read["document"] == "Valmora", read
def area(p):
    return abs(sum(p[i][0] * p[i - 1][1] - p[i - 1][0] * p[i][1] for i in range(len(p)))) / 2
def clockwise(p):
    return p if sum(p[i][0] * p[i - 1][1] - p[i - 1][0] * p[i][1] for i in range(len(p))) < 0 else p[::-1]
def clip(subject, edge_from, edge_to):
    # The part of the polygon on the inner side of the edge (Sutherland-Hodgman).
    side = lambda q: (edge_to[0] - edge_from[0]) * (q[1] - edge_from[1]) - (edge_to[1] - edge_from[1]) * (q[0] - edge_from[0])
    result = []
    for i in range(len(subject)):
        a, b = subject[i - 1], subject[i]
        if (side(a) >= 0) != (side(b) >= 0):
            t = side(a) / (side(a) - side(b))
            result.append((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])))
        if side(b) >= 0:
            result.append(b)
    return result
def iou(a, b):
    a, b = clockwise(a), clockwise(b)
    inter = a
    for i in range(len(b)):
        inter = clip(inter, b[i - 1], b[i]) if inter else []
    shared = area(inter) if len(inter) > 2 else 0
    return shared / (area(a) + area(b) - shared)
pairs = lambda v: [tuple(map(float, v[i:i + 2])) for i in range(0, len(v), 2)]
lines = [(f["name"], [tuple(c) for c in f["quadrangle"]]) for f in read["fields"]]
assert len(lines) == len(marked), (len(lines), len(marked))
free = list(lines)
for field in marked:
    quad = pairs(field["polygon"])
    hits = [line for line in free if line[0] == field["name"] and iou(line[1], quad) >= 0.5]
    assert hits, field["name"]
    free.remove(hits[0])
CHECK

mkdir -p "$work/patterns/IDReader"
head -c 5000 "$models/IDReader/Valmora.pat" >"$work/patterns/IDReader/Valmora.pat"
expect_status 1 "$analyse" --patterns "$work/patterns" read-id --model Valmora "$data/idcard-valmora.png"
grep -q "Valmora.pat" "$work/err" || fail "the model cut short is not named: $(cat "$work/err")"
grep -q "the file ends too soon" "$work/err" || fail "no archive error: $(cat "$work/err")"
finish "read-id with the shipped card models"
