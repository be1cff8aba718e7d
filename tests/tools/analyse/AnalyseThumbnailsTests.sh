#!/usr/bin/env bash
# The host tool's thumbnail verbs: a pattern trained from rendered pages of two layouts classifies a
# held-out page of each first; bad command lines and files fail as the tool says.
# Usage: AnalyseThumbnailsTests.sh ANALYSE RENDER-LAYOUTS
set -uo pipefail
analyse=$1
render=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

"$render" --seed 1 --count 3 --layout letter "$work/train" >/dev/null &&
	"$render" --seed 1 --count 3 --layout invoice "$work/train" >/dev/null &&
	"$render" --seed 700 --count 1 --layout letter "$work/held-out" >/dev/null &&
	"$render" --seed 700 --count 1 --layout invoice "$work/held-out" >/dev/null || fail "render-layouts fails"
"$analyse" train-thumbnails --class 5 "$work"/train/letter-*.png --class 8 "$work"/train/invoice-*.png \
	--max 2 --out "$work/two.pat" >"$work/train.json" 2>"$work/err" || fail "train-thumbnails exits with $?: $(cat "$work/err")"
grep -q '"classes": 2, "pages": 6' "$work/train.json" || fail "train-thumbnails says $(cat "$work/train.json")"
# Progress: on a terminal the pages counted, then the training; on a file (above) nothing.
[[ -s "$work/err" ]] && fail "train-thumbnails writes to a standard error that is no terminal: $(cat "$work/err")"
python3 "$(dirname "$0")/RunOnTerminal.py" "$work/shown.json" "$work/shown.txt" "$analyse" train-thumbnails \
	--class 5 "$work"/train/letter-*.png --class 8 "$work"/train/invoice-*.png --max 2 --out "$work/two.pat" ||
	fail "train-thumbnails on a terminal exits with $?"
for shown in $'\rtrain-thumbnails: 0 / 6' $'\rtrain-thumbnails: 6 / 6' $'\rtrain-thumbnails: training'; do
	grep -q -F "$shown" "$work/shown.txt" || fail "train-thumbnails on a terminal does not show '$shown': $(cat -v "$work/shown.txt")"
done
cmp -s "$work/shown.json" "$work/train.json" || fail "train-thumbnails on a terminal prints otherwise"
printf '5 letter\n8 invoice\n' >"$work/two.names"
"$analyse" classify-thumbnail --pattern "$work/two.pat" "$work/held-out/letter-700.png" \
	"$work/held-out/invoice-700.png" >"$work/classified.json" 2>"$work/err" ||
	fail "classify-thumbnail exits with $?: $(cat "$work/err")"
python3 - "$work/classified.json" <<'PYTHON' || fail "classify-thumbnail does not put the right class first"
import json, sys
pages = [json.loads(line) for line in open(sys.argv[1])]
assert [p["results"][0]["name"] for p in pages] == ["letter", "invoice"], pages
assert [p["results"][0]["class"] for p in pages] == [5, 8], pages
assert all(0 < r["confidence"] <= 1 for p in pages for r in p["results"]), pages
PYTHON
# The shipped pattern serves without --pattern.
"$analyse" classify-thumbnail --rotations "$work/held-out/invoice-700.png" >"$work/shipped.json" 2>"$work/err" ||
	fail "classify-thumbnail with the shipped pattern exits with $?: $(cat "$work/err")"
grep -q '"results": \[{"class": 1, "name": "invoice"' "$work/shipped.json" || fail "the shipped pattern says $(cat "$work/shipped.json")"

# The legacy family: trained and read with --legacy.
"$analyse" train-thumbnails --legacy --class 5 "$work"/train/letter-*.png --class 8 "$work"/train/invoice-*.png \
	--out "$work/legacy.pat" >/dev/null 2>"$work/err" || fail "train-thumbnails --legacy exits with $?: $(cat "$work/err")"
"$analyse" classify-thumbnail --legacy --pattern "$work/legacy.pat" "$work/held-out/letter-700.png" \
	"$work/held-out/invoice-700.png" >"$work/legacy.json" 2>"$work/err" ||
	fail "classify-thumbnail --legacy exits with $?: $(cat "$work/err")"
python3 - "$work/legacy.json" <<'PYTHON' || fail "classify-thumbnail --legacy does not put the right class first"
import json, sys
pages = [json.loads(line) for line in open(sys.argv[1])]
assert [p["results"][0]["class"] for p in pages] == [5, 8], pages
PYTHON

# Pages of odd sizes and of resolutions that differ across and down classify, and train patterns that
# classify them in turn, in both modes and in the legacy family.
bars="$(dirname "$0")/../../Support/write-bars-png.py"
for page in "556 323" "556 323 96 96" "323 556 200 100" "2480 3508 300 150" "1000 3 3 300" "17 9"; do
	name=$(tr ' ' x <<<"$page")
	# shellcheck disable=SC2086
	"$bars" "$work/$name.png" $page
	"$analyse" classify-thumbnail "$work/$name.png" >/dev/null 2>"$work/err" ||
		fail "classify-thumbnail on a $page page exits with $?: $(cat "$work/err")"
	for training in "--mode 0" "--mode 1" "--legacy"; do
		legacy=$([[ $training == --legacy ]] && echo --legacy)
		# shellcheck disable=SC2086
		if "$analyse" train-thumbnails $training --class 1 "$work/$name.png" --class 2 "$work/train/letter-1.png" \
			--out "$work/odd.pat" >/dev/null 2>"$work/err"; then
			# shellcheck disable=SC2086
			"$analyse" classify-thumbnail $legacy --pattern "$work/odd.pat" "$work/$name.png" >"$work/odd.json" \
				2>"$work/err" || fail "a pattern trained $training on a $page page does not classify: $(cat "$work/err")"
		else
			fail "train-thumbnails $training on a $page page exits with $?: $(cat "$work/err")"
		fi
		rm -f "$work/odd.pat"
	done
done

expect_status 2 "$analyse" classify-thumbnail --pattern "$work/two.pat" "$work/missing.png"
grep -q "no such file: $work/missing.png" "$work/err" || fail "a missing image says $(cat "$work/err")"
printf 'not a pattern' >"$work/bad.pat"
expect_status 1 "$analyse" classify-thumbnail --pattern "$work/bad.pat" "$work/held-out/letter-700.png"
grep -q "bad.pat" "$work/err" || fail "an unreadable pattern says $(cat "$work/err")"
printf 'not an image' >"$work/text.png"
expect_status 1 "$analyse" train-thumbnails --class 1 "$work/text.png" --out "$work/none.pat"
grep -q "text.png" "$work/err" || fail "an unreadable image says $(cat "$work/err")"
[[ -e "$work/none.pat" || -e "$work/none.pat.partial" ]] && fail "a failed training writes a pattern"
expect_status 2 "$analyse" train-thumbnails "$work/text.png" --out "$work/none.pat"
expect_status 2 "$analyse" train-thumbnails --class 1 "$work/train/letter-1.png"
expect_status 2 "$analyse" classify-thumbnail --legacy "$work/held-out/letter-700.png"
expect_status 1 "$analyse" classify-thumbnail --legacy --pattern "$work/two.pat" "$work/held-out/letter-700.png"

finish "thumbnail verb"
