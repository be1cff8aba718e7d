#!/usr/bin/env bash
# analyse filter-field, field-features and filter-variations: with a patterns folder that lacks the
# networks each fails naming its file; with the tiny networks of the filters' tests each writes its
# image and prints its size as JSON; damaged features files, a number of variations other than
# three and variations of another size are refused. The package's template network filters a rendered
# field.
# Usage: AnalyseFixedFormsTests.sh ANALYSE WRITE_FIXED_FORMS_TEST_DATA
set -uo pipefail
analyse=$1
write_data=$2
source "$(dirname "$0")/../../Support/ShellChecks.sh"

mkdir -p "$work/no-networks" "$work/networks" "$work/images"
"$write_data" "$work/networks" "$work/images" || fail "the fixed-form test data are not written"
images=$work/images

# PNG_SIZE FILE: the width and height of a PNG file.
png_size() {
	python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' "$1"
}

# The empty folder alone, without the repository's package.
printf '[LObj\\SharedFiles]\nImage.Patterns=%s\n' "$work/no-networks" >"$work/only.ini"
only=(--settings "$work/only.ini")
for run in "filter-field --template $images/template.png $images/field.png $work/x.png:Image.FixedForms.TemplateFiltering.cnnmodel" \
	"field-features --out $work/x.bin $images/template.png:FixedFormsFieldFilteringByVariants.cnnmodel" \
	"filter-variations $images/field.png $images/var1.png $images/var2.png $images/var3.png $work/x.png:Image.FixedForms.VariationsFiltering.cnnmodel"; do
	expect_status 1 "$analyse" "${only[@]}" ${run%%:*}
	grep -q "${run##*:}" "$work/err" || fail "${run%% *} without networks does not name ${run##*:}: $(cat "$work/err")"
done
[[ -e "$work/x.bin" || -e "$work/x.png" ]] && fail "a failed run leaves an output file"

nets=(--patterns "$work/networks")
"$analyse" "${nets[@]}" filter-field --template "$images/template.png" "$images/field.png" "$work/template-out.png" \
	>"$work/out" 2>"$work/err" || fail "filter-field --template exits with $?: $(cat "$work/err")"
grep -q '"width": 300, "height": 40}' "$work/out" || fail "filter-field --template prints $(cat "$work/out")"
[[ $(png_size "$work/template-out.png") == "300 40" ]] || fail "filter-field --template writes $(png_size "$work/template-out.png")"

"$analyse" "${nets[@]}" field-features --out "$work/features.bin" "$images/template.png" "$images/template2.png" \
	>"$work/out" 2>"$work/err" || fail "field-features exits with $?: $(cat "$work/err")"
grep -q '"templates": 2, "field_size": \[288, 64\], "values": 18432}' "$work/out" || fail "field-features prints $(cat "$work/out")"

"$analyse" "${nets[@]}" filter-field --features "$work/features.bin" "$images/field.png" "$work/features-out.png" \
	>"$work/out" 2>"$work/err" || fail "filter-field --features exits with $?: $(cat "$work/err")"
grep -q '"width": 300, "height": 40}' "$work/out" || fail "filter-field --features prints $(cat "$work/out")"
[[ $(png_size "$work/features-out.png") == "300 40" ]] || fail "filter-field --features writes $(png_size "$work/features-out.png")"

# A newer and a truncated features file.
python3 -c 'import sys; b = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(b"\x01" + b[1:]); open(sys.argv[3], "wb").write(b[:-3])' \
	"$work/features.bin" "$work/newer.bin" "$work/cut.bin"
expect_status 1 "$analyse" "${nets[@]}" filter-field --features "$work/newer.bin" "$images/field.png" "$work/y.png"
grep -q "ERR_BAD_ARCHIVE_VERSION" "$work/err" || fail "a newer features file is refused with '$(cat "$work/err")'"
expect_status 1 "$analyse" "${nets[@]}" filter-field --features "$work/cut.bin" "$images/field.png" "$work/y.png"
grep -q "cut.bin" "$work/err" || fail "a truncated features file is refused with '$(cat "$work/err")'"
[[ -e "$work/y.png" ]] && fail "a refused features file leaves an output image"

"$analyse" "${nets[@]}" filter-variations "$images/field.png" "$images/var1.png" "$images/var2.png" "$images/var3.png" \
	"$work/variations-out.png" >"$work/out" 2>"$work/err" || fail "filter-variations exits with $?: $(cat "$work/err")"
grep -q '"width": 300, "height": 40}' "$work/out" || fail "filter-variations prints $(cat "$work/out")"
[[ $(png_size "$work/variations-out.png") == "300 40" ]] || fail "filter-variations writes $(png_size "$work/variations-out.png")"

EXPECTED="three variations" expect_usage_error "${nets[@]}" filter-variations "$images/field.png" "$images/var1.png" \
	"$images/var2.png" "$work/z.png"
EXPECTED="three variations" expect_usage_error "${nets[@]}" filter-variations "$images/field.png" "$images/var1.png" \
	"$images/var2.png" "$images/var3.png" "$images/var3.png" "$work/z.png"
EXPECTED="of one size" expect_usage_error "${nets[@]}" filter-variations "$images/field.png" "$images/var1.png" \
	"$images/wider.png" "$images/var3.png" "$work/z.png"
EXPECTED="either --template" expect_usage_error "${nets[@]}" filter-field "$images/field.png" "$work/z.png"
EXPECTED="either --template" expect_usage_error "${nets[@]}" filter-field --template "$images/template.png" \
	--features "$work/features.bin" "$images/field.png" "$work/z.png"
EXPECTED="a field image and an output file" expect_usage_error "${nets[@]}" filter-field --template "$images/template.png" \
	"$images/field.png"
EXPECTED="needs --out" expect_usage_error "${nets[@]}" field-features "$images/template.png"
[[ -e "$work/z.png" ]] && fail "a refused command line leaves an output image"

# The package's own networks (models/) on a rendered field and its blank template (render --kind
# field, seed 1400002): the filled-in content on white at the field's size; a truncated copy of the
# template network in a patterns folder of its own, searched first, is the archive error.
data=$(cd "$(dirname "$0")/data" && pwd)
package=$(cd "$(dirname "$0")/../../../models" && pwd)
"$analyse" filter-field --template "$data/form-field-blank.png" "$data/form-field-filled.png" "$work/shipped.png" \
	>"$work/out" 2>"$work/err" || fail "filter-field with the package's network exits with $?: $(cat "$work/err")"
[[ $(png_size "$work/shipped.png") == "308 78" ]] || fail "filter-field with the package's network writes $(png_size "$work/shipped.png")"
mkdir -p "$work/truncated"
for kept in 1000 200000; do
	head -c "$kept" "$package/Image.FixedForms.TemplateFiltering.cnnmodel" \
		>"$work/truncated/Image.FixedForms.TemplateFiltering.cnnmodel"
	expect_status 1 "$analyse" --patterns "$work/truncated" filter-field --template "$data/form-field-blank.png" \
		"$data/form-field-filled.png" "$work/cut.png"
	grep -q "the file ends too soon (file exception 14): $work/truncated/Image.FixedForms.TemplateFiltering.cnnmodel" \
		"$work/err" || fail "a network cut to $kept bytes is refused with '$(cat "$work/err")'"
done
[[ -e "$work/cut.png" ]] && fail "a refused network leaves an output image"

finish "fixed-form verbs"
