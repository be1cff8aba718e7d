// analyse field-features --out FILE TEMPLATE...: the features of one or more blank templates of a
// form field ("Image.Analysis.FixedFormsFieldFiltering"), saved to FILE for filter-field --features;
// prints the field size and the number of feature values as JSON.

#include "Analyse.Verbs.h"

#include <Image/FixedForms.h>
#include <Image/ImageFiles.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

int fieldFeatures(const std::vector<std::string>& arguments)
{
	std::string out;
	const std::vector<std::string> templates = ImageFiles("field-features", arguments, [&](size_t& i) {
		if (arguments[i] != "--out") {
			return false;
		}
		out = OptionValue(arguments, i);
		return true;
	});
	if (out.empty()) {
		throw CUsageError("field-features needs --out FILE");
	}
	const LObj::CPtr<Image::IFixedFormsFieldFiltering> filter =
	    LObj::CastOrFail<Image::IFixedFormsFieldFiltering>(
	        LObj::DoCreateObject(L"Image.Analysis.FixedFormsFieldFiltering"));
	LObj::CArray<LObj::CPtr<const Image::IImage>> images;
	for (const std::string& file : templates) {
		images.Add(ReadImage(file));
	}
	const LObj::CPtr<const Image::IFixedFormsFieldFeature> features = filter->ExtractFeatures(images);
	WriteArchiveFile(out, "the features",
	                 [&](LObj::CArchive& archive) { filter->SaveFeatures(archive, features); });
	const LObj::CSize size = features->GetFieldSize();
	std::printf("{\"out\": %s, \"templates\": %zu, \"field_size\": [%d, %d], \"values\": %d}\n",
	            JsonText(out).c_str(), templates.size(), size.cx, size.cy, features->GetFeatures().Size());
	return 0;
}

const CVerbRegistrar registrar({"field-features", "--out FILE TEMPLATE...",
                                "the features of blank templates of a form field, saved for filter-field "
                                "--features; prints the field size as JSON",
                                fieldFeatures});

} // namespace

} // namespace Analyse
