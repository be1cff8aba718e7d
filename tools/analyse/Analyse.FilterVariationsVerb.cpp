// analyse filter-variations TARGET VAR1 VAR2 VAR3 OUT: the filled-in content of a form field without
// the printed form, found against three other filled images of the same field
// ("Image.Analysis.FixedForms.VariationsFiltering"); writes the image to OUT and prints its size as
// JSON.

#include "Analyse.Verbs.h"

#include <Image/FixedForms.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

// The arguments are told apart by position alone: the target, three variations of it, then the
// output. The four images go to the filter as one array with the target first, so the order in
// which they are added matters.
int filterVariations(const std::vector<std::string>& arguments)
{
	// Comes before the count so that a mistyped option is reported by its name and not as a wrong
	// number of files.
	for (const std::string& argument : arguments) {
		if (argument.starts_with("--")) {
			throw CUsageError("unknown option of filter-variations: " + argument);
		}
	}
	if (arguments.size() != 5) {
		throw CUsageError(
		    "filter-variations takes a target field, three variations of it and an output file");
	}
	LObj::CArray<LObj::CPtr<const Image::IImage>> images;
	// Only the first four arguments are inputs and must exist; the fifth is the output.
	for (size_t i = 0; i < 4; i++) {
		images.Add(ReadImage(RequireFile(arguments[i])));
		const Image::IImageInfo* info = images[static_cast<int>(i)]->GetImageInfo();
		// The target is the measure for the others; in the first round it is compared with itself
		// and passes. Both sides must match exactly, so a variation of 801 x 200 beside a target
		// of 800 x 200 is turned down. Checking within the loop stops at the first misfit, before
		// the later files are read.
		const Image::IImageInfo* target = images[0]->GetImageInfo();
		if (info->GetWidth() != target->GetWidth() || info->GetHeight() != target->GetHeight()) {
			throw CUsageError("filter-variations needs images of one size: " + arguments[i] + " is " +
			                  std::to_string(info->GetWidth()) + " x " + std::to_string(info->GetHeight()) +
			                  ", " + arguments[0] + " " + std::to_string(target->GetWidth()) + " x " +
			                  std::to_string(target->GetHeight()));
		}
	}
	const std::string& out = arguments[4];
	const LObj::CPtr<Image::IFixedFormsVariationsFiltering> filter =
	    LObj::CastOrFail<Image::IFixedFormsVariationsFiltering>(
	        LObj::DoCreateObject(L"Image.Analysis.FixedForms.VariationsFiltering"));
	// Returns the target's content as a new image; the variations serve only for comparison.
	const LObj::CPtr<Image::IImage> result = filter->FilterField(images);
	Image::WriteImageFile(LObj::UnicodeFromUtf8(out), result.Ptr());
	const Image::IImageInfo* info = result->GetImageInfo();
	std::printf("{\"image\": %s, \"out\": %s, \"width\": %d, \"height\": %d}\n",
	            JsonText(arguments[0]).c_str(), JsonText(out).c_str(), info->GetWidth(), info->GetHeight());
	return 0;
}

const CVerbRegistrar
    registrar({"filter-variations", "TARGET VAR1 VAR2 VAR3 OUT",
               "the target field's filled-in content without the printed form, against "
               "three other filled images of the field; writes OUT and prints its size as JSON",
               filterVariations});

} // namespace

} // namespace Analyse
