#!/usr/bin/env bash
# The host tool's duplicates verb with the model package's vocabularies on tests/data/duplicates: the
# planted groups of each index where it applies, a kept index that a second run reopens and adds
# nothing to, a file that is no image, images an index cannot take, oversized images, and bad command
# lines and index folders.
# Usage: AnalyseDuplicatesTests.sh ANALYSE RENDER
set -uo pipefail
analyse=$1
render=$2
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
data=$(cd "$(dirname "$0")/../../data/duplicates" && pwd)
source "$(dirname "$0")/../../Support/ShellChecks.sh"

# check_groups JSON INDEX: every group found lies inside one planted group, and the groups that the
# index must find (by its kind) are found whole.
check_groups() {
	python3 - "$1" "$2" <<'PYTHON'
import json, sys
result = json.loads(open(sys.argv[1]).read())
kind = sys.argv[2]
planted = [["page-1-copy.jpg", "page-1-turned.jpg", "page-1.jpg"],
           ["page-2-cropped.jpg", "page-2.jpg"],
           ["scene-1-smaller.jpg", "scene-1.jpg"]]
assert result["index"] == kind and result["images"] == 9, result
assert [s["image"] for s in result["skipped"]] == ["notes.txt"] and result["skipped"][0]["message"], result
assert result["identical"] == [["page-1-copy.jpg", "page-1.jpg"]], result["identical"]
# Each pair once: no self-pairs, no mirrored copies.
keys = [frozenset((p["first"], p["second"])) for p in result["pairs"]]
assert all(len(k) == 2 for k in keys) and len(keys) == len(set(keys)), result["pairs"]
if kind == "gist":
    # The GIST index answers every image within its distance, nearest first (the rank in
    # "matched_points"): each planted copy is the other's nearest, and no other pair is.
    nearest = {frozenset((p["first"], p["second"])) for p in result["pairs"] if p["matched_points"] == 1}
    assert nearest == {frozenset(("page-1-copy.jpg", "page-1-turned.jpg")),
                       frozenset(("page-2-cropped.jpg", "page-2.jpg")),
                       frozenset(("scene-1-smaller.jpg", "scene-1.jpg"))}, nearest
else:
    for group in result["groups"]:
        assert any(set(group) <= set(p) for p in planted), ("a group that was not planted", group)
    for pair in result["pairs"]:
        assert any({pair["first"], pair["second"]} <= set(p) for p in planted), ("a pair that was not planted", pair)
for pair in result["pairs"]:
    assert ("transformation" in pair) == (kind == "tarf"), pair
# What each index must find whole: TARF every group; the geometric hash the turned page (its words
# keep their layout).
for group in {"tarf": planted, "gist": [], "geomhash": [planted[0]]}[kind]:
    assert group in result["groups"], (kind, "misses", group, result["groups"])
if kind == "tarf":
    import math
    turned = [p for p in result["pairs"] if p["second"] == "page-1-turned.jpg" and p["first"].startswith("page-1")]
    assert turned, result["pairs"]
    t = turned[0]["transformation"]
    # The copy is the 500 x 800 page turned by 5 degrees and scaled by 0.9 about its centre: the
    # pair's similarity maps the copy's points back onto the page's.
    c, s = 0.9 * math.cos(math.radians(5)), 0.9 * math.sin(math.radians(5))
    for x, y in [(100, 100), (400, 300), (250, 700)]:
        bx = c * x + s * y + (1 - c) * 250 - s * 400
        by = -s * x + c * y + s * 250 + (1 - c) * 400
        ax = t["scale"] * (math.cos(math.radians(t["angle"])) * bx - math.sin(math.radians(t["angle"])) * by) + t["shift_x"]
        ay = t["scale"] * (math.sin(math.radians(t["angle"])) * bx + math.cos(math.radians(t["angle"])) * by) + t["shift_y"]
        assert math.hypot(ax - x, ay - y) < 2, (t, x, y, ax, ay)
PYTHON
}

# TARF with its default cut; GIST and the geometric hash as they come (their default cuts, which
# their scores leave far from precise, keep none of these pairs: below).
for kind in tarf gist geomhash; do
	options=()
	[[ $kind != tarf ]] && options=(--index "$kind" --min-score 0 --min-points 0)
	"$analyse" duplicates "${options[@]}" "$data" >"$work/$kind.json" 2>"$work/err" ||
		fail "duplicates --index $kind exits with $?: $(cat "$work/err")"
	check_groups "$work/$kind.json" "$kind" || fail "duplicates --index $kind does not print the planted groups"
done
for kind in gist geomhash; do
	"$analyse" duplicates --index $kind "$data" >"$work/cut.json" 2>"$work/err" || fail "duplicates --index $kind: $(cat "$work/err")"
	python3 - "$work/cut.json" <<'PYTHON' || fail "duplicates --index $kind with its default cut keeps $(cat "$work/cut.json")"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["pairs"] == [] and result["groups"] == [["page-1-copy.jpg", "page-1.jpg"]], result
assert result["cut"]["min_score"] > 0 and result["cut"]["min_points"] > 0, result["cut"]
PYTHON
done

# A kept index: the first run adds every image, the second adds nothing and prints the same groups.
for kind in tarf gist geomhash; do
	cut=()
	[[ $kind != tarf ]] && cut=(--min-score 0 --min-points 0)
	"$analyse" duplicates --index "$kind" "${cut[@]}" --keep "$work/kept-$kind" "$data" >"$work/first.json" 2>"$work/err" ||
		fail "duplicates --keep ($kind) exits with $?: $(cat "$work/err")"
	"$analyse" duplicates --index "$kind" "${cut[@]}" --keep "$work/kept-$kind" "$data" >"$work/second.json" 2>"$work/err" ||
		fail "duplicates --keep ($kind) again exits with $?: $(cat "$work/err")"
	python3 - "$work/first.json" "$work/second.json" "$work/$kind.json" <<'PYTHON' || fail "a reopened $kind index differs"
import json, sys
first, second, memory = (json.loads(open(f).read()) for f in sys.argv[1:])
assert first["added"] == 9 and second["added"] == 0, (first["added"], second["added"])
assert first["groups"] == second["groups"] == memory["groups"], (first["groups"], second["groups"])
assert first["identical"] == second["identical"]
assert second["skipped"] == first["skipped"]
PYTHON
done

# An image added later is the only one the kept index takes in.
mkdir -p "$work/growing"
cp "$data/page-2.jpg" "$data/scene-2.jpg" "$work/growing/"
"$analyse" duplicates --keep "$work/kept-growing" "$work/growing" >/dev/null 2>"$work/err" || fail "first run: $(cat "$work/err")"
cp "$data/page-2-cropped.jpg" "$work/growing/"
"$analyse" duplicates --keep "$work/kept-growing" "$work/growing" >"$work/grown.json" 2>"$work/err" || fail "second run: $(cat "$work/err")"
python3 - "$work/grown.json" <<'PYTHON' || fail "a kept index does not add the new image alone"
import json, sys
result = json.loads(open(sys.argv[1]).read())
assert result["added"] == 1 and result["images"] == 3, result
assert result["groups"] == [["page-2-cropped.jpg", "page-2.jpg"]], result["groups"]
PYTHON

# A new kept index is made beside its folder and renamed to it: what a killed run left there goes.
mkdir -p "$work/kept-new.creating" && echo partial >"$work/kept-new.creating/imagesBookkeeping.dat"
"$analyse" duplicates --keep "$work/kept-new" "$work/growing" >"$work/new.json" 2>"$work/err" || fail "a new kept index: $(cat "$work/err")"
[[ ! -e "$work/kept-new.creating" ]] || fail "the folder a new index was made in stays"
"$analyse" duplicates --keep "$work/kept-new" "$work/growing" >"$work/new.json" 2>"$work/err" || fail "the new kept index reopened: $(cat "$work/err")"
grep -q '"added": 0' "$work/new.json" || fail "the new kept index reopened adds $(cat "$work/new.json")"

# The largest id an int holds leaves no id for another image: a clear error, not an overflow. The
# bookkeeping files hold version byte, count and then id 1 (after the image's text in the hashes file).
mkdir -p "$work/one" && cp "$data/page-2.jpg" "$work/one/"
"$analyse" duplicates --keep "$work/kept-last" "$work/one" >/dev/null 2>"$work/err" || fail "kept-last: $(cat "$work/err")"
python3 - "$work/kept-last" <<'PYTHON' || fail "cannot give the image the largest id"
import os, struct, sys
last = struct.pack("<i", 2**31 - 1)
path = os.path.join(sys.argv[1], "imagesStringIds.dat")
data = bytearray(open(path, "rb").read())
assert data[5:9] == struct.pack("<i", 1)
data[5:9] = last
open(path, "wb").write(data)
path = os.path.join(sys.argv[1], "imagesHashesIds.dat")
data = bytearray(open(path, "rb").read())
at = 9 + 4 * struct.unpack("<i", data[5:9])[0]
assert data[at:at + 4] == data[at + 8:at + 12] == struct.pack("<i", 1)
data[at:at + 4] = data[at + 8:at + 12] = last
open(path, "wb").write(data)
PYTHON
cp "$data/scene-2.jpg" "$work/one/"
expect_status 1 "$analyse" duplicates --keep "$work/kept-last" "$work/one"
grep -q "holds the image id 2147483647" "$work/err" || fail "the largest id says '$(cat "$work/err")'"

# A folder that holds another kind of index, or a damaged one, fails and is left as it was.
snapshot() { (cd "$1" && find . -type f -exec sha1sum {} + | sort); }
before=$(snapshot "$work/kept-geomhash")
expect_status 1 "$analyse" duplicates --keep "$work/kept-geomhash" "$data"
grep -q "holds no tarf index" "$work/err" || fail "another kind of index says '$(cat "$work/err")'"
[[ "$(snapshot "$work/kept-geomhash")" == "$before" ]] || fail "a failed open changes the other index"
head -c 20 "$work/kept-tarf/imagesStringIds.dat" >"$work/truncated" && cp "$work/truncated" "$work/kept-tarf/imagesStringIds.dat"
before=$(snapshot "$work/kept-tarf")
expect_status 1 "$analyse" duplicates --keep "$work/kept-tarf" "$data"
[[ "$(snapshot "$work/kept-tarf")" == "$before" ]] || fail "a failed open changes the damaged index"

# A kept database cut after its schema page, and one that another process holds: the index's own
# error naming the database, and the folder stays as it was.
cp -r "$work/kept-growing" "$work/kept-cut"
head -c 4096 "$work/kept-growing/inverted_lsh_index.dat" >"$work/kept-cut/inverted_lsh_index.dat"
before=$(snapshot "$work/kept-cut")
expect_status 1 "$analyse" duplicates --keep "$work/kept-cut" "$work/growing"
grep -q "ERR_BAD_ARCHIVE(.*kept-cut/inverted_lsh_index.dat, " "$work/err" || fail "a cut database says '$(cat "$work/err")'"
[[ "$(snapshot "$work/kept-cut")" == "$before" ]] || fail "a failed open changes the cut index"
cp "$data/page-1.jpg" "$work/growing/"
python3 - "$work/kept-growing/inverted_lsh_index.dat" "$analyse" "$work/growing" "$work/held" <<'PYTHON' || fail "a held database"
import sqlite3, subprocess, sys
holder = sqlite3.connect(sys.argv[1], isolation_level=None)
holder.execute("BEGIN IMMEDIATE")
run = subprocess.run([sys.argv[2], "duplicates", "--keep", sys.argv[1].rsplit("/", 1)[0], sys.argv[3]],
                     capture_output=True, text=True)
open(sys.argv[4], "w").write(run.stderr)
assert run.returncode == 1, (run.returncode, run.stderr)
PYTHON
grep -q "ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE(.*kept-growing/inverted_lsh_index.dat, database is locked)" "$work/held" ||
	fail "a held database says '$(cat "$work/held")'"
"$analyse" duplicates --keep "$work/kept-growing" "$work/growing" >"$work/grown.json" 2>"$work/err" || fail "after the holder: $(cat "$work/err")"
grep -q '"images": 4, "added": 1' "$work/grown.json" || fail "after the holder: $(cat "$work/grown.json")"

# An image with a side above 4096 pixels (beyond the TARF coordinates) is reduced and added.
mkdir -p "$work/large"
python3 - "$work/large/wide.png" <<'PYTHON' || fail "cannot write the wide image"
import random, struct, sys, zlib
width, height = 4800, 1200
random.seed(1)
rows = []
for band in range(height // 100):
    row = b"".join(bytes([random.randrange(256)]) * 160 for _ in range(width // 160))
    rows += [b"\0" + row] * 100
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PYTHON
"$analyse" duplicates "$work/large" >"$work/large.json" 2>"$work/err" || fail "a wide image: $(cat "$work/err")"
grep -q '"images": 1, "added": 1' "$work/large.json" || fail "the wide image is not added: $(cat "$work/large.json")"

# Images that an index cannot describe (GIST none a few pixels wide) are skipped with the
# index's reason, and the folder's other images are indexed.
mkdir -p "$work/thin"
cp "$data/page-2.jpg" "$data/page-2-cropped.jpg" "$work/thin/"
"$(dirname "$0")/../../Support/write-bars-png.py" "$work/thin/a-3x1200.png" 3 1200
"$(dirname "$0")/../../Support/write-bars-png.py" "$work/thin/b-12x1200.png" 12 1200
for kind in tarf gist geomhash; do
	"$analyse" duplicates --index $kind "$work/thin" >"$work/thin.json" 2>"$work/err" ||
		fail "duplicates --index $kind with thin images exits with $?: $(cat "$work/err")"
	python3 - "$work/thin.json" $kind <<'PYTHON' || fail "duplicates --index $kind with thin images says $(head -c 600 "$work/thin.json")"
import json, sys
result = json.loads(open(sys.argv[1]).read())
skipped = {s["image"]: s["message"] for s in result["skipped"]}
assert result["images"] + len(skipped) == 4 and {"page-2.jpg", "page-2-cropped.jpg"}.isdisjoint(skipped), result
assert all(m.startswith("the %s index cannot take this " % sys.argv[2]) for m in skipped.values()), skipped
if sys.argv[2] == "gist":
    assert sorted(skipped) == ["a-3x1200.png", "b-12x1200.png"], skipped
PYTHON
done

# A rendered page and its copy six times larger, which the index holds reduced to 4096 pixels: the
# pair's similarity maps the page's points onto the large copy's in the files' own frames.
mkdir -p "$work/scaled"
"$render" --seed 100003 --count 1 --kind page "$work/rendered" >/dev/null || fail "render exits with $?"
cp "$work/rendered/100003.png" "$work/scaled/page.png"
"$(dirname "$0")/../../Support/upscale-png.py" "$work/rendered/100003.png" "$work/scaled/page-x6.png" 6
"$analyse" duplicates "$work/scaled" >"$work/scaled.json" 2>"$work/err" || fail "a large copy: $(cat "$work/err")"
python3 - "$work/scaled.json" <<'PYTHON' || fail "the large copy's similarity is not in its own frame: $(cat "$work/scaled.json")"
import json, math, sys
pairs = json.loads(open(sys.argv[1]).read())["pairs"]
assert [(p["first"], p["second"]) for p in pairs] == [("page-x6.png", "page.png")], pairs
t = pairs[0]["transformation"]
assert abs(t["scale"] - 6) < 0.15 and abs(t["angle"]) < 0.6, t
for x, y in [(50, 60), (600, 400), (300, 800)]:
    ax = t["scale"] * (math.cos(math.radians(t["angle"])) * x - math.sin(math.radians(t["angle"])) * y) + t["shift_x"]
    ay = t["scale"] * (math.sin(math.radians(t["angle"])) * x + math.cos(math.radians(t["angle"])) * y) + t["shift_y"]
    assert math.hypot(ax - (6 * x + 2.5), ay - (6 * y + 2.5)) < 50, (t, x, y, ax, ay)
PYTHON

# The cut: --min-points and --min-score take the pairs below them away, and the JSON names the cut.
"$analyse" duplicates --min-points 1000 "$work/scaled" >"$work/cut.json" 2>"$work/err" || fail "--min-points: $(cat "$work/err")"
grep -q '"cut": {"min_score": 8.19504, "min_points": 1000}' "$work/cut.json" && grep -q '"pairs": \[\]' "$work/cut.json" ||
	fail "--min-points 1000 keeps $(cat "$work/cut.json")"
"$analyse" duplicates --min-score 1e9 --index geomhash "$data" >"$work/cut.json" 2>"$work/err" || fail "--min-score: $(cat "$work/err")"
grep -q '"pairs": \[\]' "$work/cut.json" || fail "--min-score 1e9 keeps $(cat "$work/cut.json")"
EXPECTED="--min-points needs a count of 0 or more" expect_usage_error duplicates --min-points -1 "$data"
EXPECTED="--min-score needs a number, not high" expect_usage_error duplicates --min-score high "$data"

# Progress: on a terminal, a line redrawn in place that ends with every image of a folder of 50 done;
# on a pipe, nothing on stderr at all. The run's stdout is a pipe both times and holds the JSON alone.
python3 - "$work/fifty" <<'PYTHON' || fail "write the 50 images"
import os, random, struct, sys, zlib
folder = sys.argv[1]
os.makedirs(folder)
random.seed(7)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for n in range(50):
    cells = [[random.randrange(256) for _ in range(8)] for _ in range(8)]
    rows = b"".join(b"\0" + bytes(cells[y // 16][x // 16] for x in range(128)) for y in range(128))
    with open(os.path.join(folder, "%02d.png" % n), "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 128, 128, 8, 0, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PYTHON
python3 "$(dirname "$0")/RunOnTerminal.py" "$work/fifty.json" "$work/fifty.terminal" \
	"$analyse" duplicates --index gist "$work/fifty" || fail "duplicates on a terminal exits with $?"
"$analyse" duplicates --index gist "$work/fifty" >"$work/fifty-piped.json" 2>"$work/fifty-piped.err" ||
	fail "duplicates on a pipe exits with $?"
python3 - "$work/fifty" <<'PYTHON' || fail "the progress of 50 images"
import json, sys
folder = sys.argv[1]
shown = open(folder + ".terminal", "rb").read()
out = json.load(open(folder + ".json"))
assert out["images"] == 50, out
assert b"\rduplicates: adding images: 0 / 50" in shown, shown
assert b"\rduplicates: adding images: 50 / 50" in shown, shown
assert shown.endswith(b"\n"), shown
assert open(folder + "-piped.err", "rb").read() == b""
assert json.load(open(folder + "-piped.json")) == out
PYTHON

EXPECTED="no such folder" expect_usage_error duplicates "$work/missing"
EXPECTED="unknown index" expect_usage_error duplicates --index orb "$data"
EXPECTED="needs a folder" expect_usage_error duplicates
EXPECTED="unknown option" expect_usage_error duplicates --fast "$data"

finish duplicates
