#!/usr/bin/env bash
# scripts/train templates: the logo patterns of the renderer's invented logos and the etalon of Debian's
# English A4 reference card, built with the host tool's own builders and written into models/logos/ and
# models/etalons/, then measured on held-out logo pages and page photographs.
#   tools/train/templates.sh ROOT SEED WORK
# Each logo's patterns (BRISK and SIFT) come from 20 upright photographs of it over the training
# photographs (its rectangle given); the etalon from the flat page at 150 dpi and four photographs of it.
set -euo pipefail
root=$1
seed=$2
work=$3
cd "$root"
missing=()
for package in debian-refcard poppler-utils; do
	dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
	sudo=$([ "$(id -u)" -eq 0 ] && echo "" || echo sudo)
	$sudo apt-get install -y "${missing[@]}" >&2
fi
cmake --preset default >/dev/null
cmake --build --preset default -j 4 --target render analyse ImageAnalysis >&2
bin=build/default/bin
mkdir -p "$work" models/logos models/etalons

# The reference card's first page (the English A4 card), flat at 150 dpi.
page=$work/refcard-en.png
zcat /usr/share/doc/debian-refcard/refcard-en-a4.pdf.gz >"$work/refcard-en.pdf"
pdftoppm -r 150 -png -singlefile -f 1 -l 1 "$work/refcard-en.pdf" "${page%.png}"

first=$((9000000 + 10000 * (seed - 1)))
for logo in 0 1 2 3; do
	photos=$work/logo-$logo
	"$bin/render" --seed $((first + 100 * logo)) --count 20 --kind logo --logo "$logo" --upright \
		--photographs tools/train/photographs.txt "$photos" >/dev/null
	mapfile -t training < <(/usr/bin/python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1] + "/truth.json")):
    q = entry["logos"][0]["quad"]
    print("%s/%s@%d,%d,%d,%d" % (sys.argv[1], entry["image"], round(q[0]), round(q[1]), round(q[4]), round(q[5])))' "$photos")
	for type in brisk sift; do
		"$bin/analyse" build-logo --type "$type" --id "logo-$logo" --out "models/logos/logo-$logo.$type" "${training[@]}"
	done
done
"$bin/render" --seed $((first + 1000)) --count 4 --kind document --page "$page" \
	--photographs tools/train/photographs.txt "$work/etalon" >/dev/null
"$bin/analyse" build-etalon --out models/etalons/refcard-en.etalon "$page" "$work"/etalon/*.png
ls -l models/logos models/etalons

/usr/bin/python3 tools/train/template_figures.py --analyse "$bin/analyse" --render "$bin/render" --work "$work/held-out" \
	--training "$work" --page "$page" --logos models/logos --etalon models/etalons/refcard-en.etalon
