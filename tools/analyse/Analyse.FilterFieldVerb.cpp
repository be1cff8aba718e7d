// analyse filter-field --template TEMPLATE FIELD OUT | --features FILE FIELD OUT: the filled-in
// content of a form field without the printed form, against a blank template of the same field or
// against template features saved by field-features ("Image.Analysis.FixedFormsFieldFiltering");
// writes the image to OUT and prints its size as JSON.

#include "Analyse.Verbs.h"

#include <Image/FixedForms.h>
#include <Image/ImageFiles.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

// Reads features that the same kind of filter object wrote with SaveFeatures. The archive works on
// the open file, so the file is declared first and is destroyed last.
LObj::CPtr<const Image::IFixedFormsFieldFeature> loadFeatures(const Image::IFixedFormsFieldFiltering& filter,
                                                              const std::string& file)
{
	LObj::CFile in(LObj::UnicodeFromUtf8(file), LObj::OF_ReadExisting);
	LObj::CArchive archive(&in, LObj::CArchive::load);
	return filter.LoadFeatures(archive);
}

// Collects the options and the two file names, checks them together, then filters the one field
// image and writes the result. The output is written before the JSON line, so a line on the
// console means that the write did not throw.
int filterField(const std::vector<std::string>& arguments)
{
	std::string templ;
	std::string features;
	std::vector<std::string> files;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--template") {
			templ = RequireFile(OptionValue(arguments, i));
		} else if (arguments[i] == "--features") {
			features = RequireFile(OptionValue(arguments, i));
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of filter-field: " + arguments[i]);
		} else {
			// Not checked for existence here: the second of these names is the output, which need
			// not exist yet. The first is checked below, once the count is known to be right.
			files.push_back(arguments[i]);
		}
	}
	// The two sides are equal when both options are missing and also when both are given, so this
	// one comparison leaves exactly one of them set.
	if (templ.empty() == features.empty()) {
		throw CUsageError("filter-field needs either --template TEMPLATE or --features FILE");
	}
	if (files.size() != 2) {
		throw CUsageError("filter-field takes a field image and an output file");
	}
	const std::string field = RequireFile(files[0]);
	const std::string& out = files[1];
	const LObj::CPtr<Image::IFixedFormsFieldFiltering> filter =
	    LObj::CastOrFail<Image::IFixedFormsFieldFiltering>(
	        LObj::DoCreateObject(L"Image.Analysis.FixedFormsFieldFiltering"));
	const LObj::CPtr<Image::IImage> image = ReadImage(field);
	// Exactly one of the two is set, so an empty template name means that saved features are used.
	// Only the chosen branch is evaluated, so just its file is read. The template image is a
	// temporary that lives until FilterField has returned.
	const LObj::CPtr<Image::IImage> result =
	    templ.empty() ? filter->FilterField(image.Ptr(), loadFeatures(*filter, features))
	                  : filter->FilterField(image.Ptr(), ReadImage(templ).Ptr());
	Image::WriteImageFile(LObj::UnicodeFromUtf8(out), result.Ptr());
	// The size printed is that of the result, not of the field image that was read.
	const Image::IImageInfo* info = result->GetImageInfo();
	std::printf("{\"image\": %s, \"out\": %s, \"width\": %d, \"height\": %d}\n", JsonText(field).c_str(),
	            JsonText(out).c_str(), info->GetWidth(), info->GetHeight());
	return 0;
}

const CVerbRegistrar registrar({"filter-field", "--template TEMPLATE | --features FILE  FIELD OUT",
                                "the field's filled-in content without the printed form, against a blank "
                                "template or saved template features; writes OUT and prints its size as JSON",
                                filterField});

} // namespace

} // namespace Analyse
