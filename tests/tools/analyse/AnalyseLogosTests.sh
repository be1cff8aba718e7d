#!/usr/bin/env bash
# analyse build-logo and find-logo: BRISK and SIFT patterns built from five photographs (one of
# another logo, reported as skipped) and found on a page where the logo is scaled and turned, not on
# the same page without it; a damaged pattern file, an unknown --type, an area outside its image and
# a missing file are refused.
# Usage: AnalyseLogosTests.sh ANALYSE WRITE_LOGO_SCENES
set -uo pipefail
analyse=$1
write_scenes=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

images=$work/images
mkdir -p "$images"
"$write_scenes" "$images" || fail "the logo scenes are not written"
mapfile -t areas <"$images/areas.txt"
training=()
for k in 0 1 2 3 4; do
	training+=("$images/train$k.png@${areas[$k]}")
done

for type in brisk sift; do
	"$analyse" build-logo --type $type --id "logo-$type" --out "$work/$type.pat" "${training[@]}" \
		>"$work/out" 2>"$work/err" || fail "build-logo --type $type exits with $?: $(cat "$work/err")"
	grep -q "^{\"id\": \"logo-$type\", \"type\": \"$type\", \"points\": [1-9][0-9]*, \"skipped\": \[\"$images/train3.png\"\]}$" \
		"$work/out" || fail "build-logo --type $type prints $(cat "$work/out")"
done

for type in brisk sift; do
	"$analyse" find-logo --pattern "$work/$type.pat" --draw "$work/drawn.png" "$images/page.png" \
		>"$work/out" 2>"$work/err" || fail "find-logo --pattern $type.pat exits with $?: $(cat "$work/err")"
	grep -q "\"id\": \"logo-$type\", \"quadrangle\": \[\[" "$work/out" || fail "find-logo prints $(cat "$work/out")"
	[[ -s "$work/drawn.png" ]] || fail "find-logo --draw writes no image"
	# The found logo's quadrangle surrounds the page centre where the logo was drawn.
	python3 - "$work/out" <<'PY' || fail "find-logo's $type logo is not where the logo is: $(cat "$work/out")"
import json, sys
result = json.load(open(sys.argv[1]))
logos = result["logos"]
assert len(logos) == 1 and logos[0]["matches"] >= 4 and logos[0]["raster"] >= 0.85
xs = [c[0] for c in logos[0]["quadrangle"]]
ys = [c[1] for c in logos[0]["quadrangle"]]
assert abs(sum(xs) / 4 - 800) < 40 and abs(sum(ys) / 4 - 600) < 40, (xs, ys)
PY
	rm -f "$work/drawn.png"
done

"$analyse" find-logo --pattern "$work/brisk.pat" "$images/blank.png" >"$work/out" 2>"$work/err" ||
	fail "find-logo on a page without the logo exits with $?: $(cat "$work/err")"
grep -q '"logos": \[\]}$' "$work/out" || fail "find-logo on a page without the logo prints $(cat "$work/out")"

# A damaged pattern: the archive's error, status 1.
head -c 100 "$work/brisk.pat" >"$work/damaged.pat"
expect_status 1 "$analyse" find-logo --pattern "$work/damaged.pat" "$images/page.png"
EXPECTED="--type" expect_usage_error build-logo --type orb --id x --out "$work/x.pat" "${training[@]}"
EXPECTED="logo area" expect_usage_error build-logo --type brisk --id x --out "$work/x.pat" "$images/train0.png@0,0,900,100"
EXPECTED="no-such.png" expect_usage_error build-logo --type brisk --id x --out "$work/x.pat" "$work/no-such.png"
EXPECTED="no-such.pat" expect_usage_error find-logo --pattern "$work/no-such.pat" "$images/page.png"
[[ -e "$work/x.pat" ]] && fail "a refused build-logo leaves a pattern file"

finish "logo verb"
