// The shipped networks of the fixed-form filters (models/), run by the filters themselves on rendered
// form fields that training never saw (other seeds than training's and the README's held-out ones).

#include <FieldRenderer.h>
#include <ModelPackage.h>

#include <Image/FixedForms.h>
#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Scores three ways of filtering the same field and pools the figures of each over the seeds: the
// filling against its blank template, against features extracted from that template, and together
// with three other fillings with no template at all. The first filling's strokes are the reference
// each time, so the other fillings matter only to the variations filter.
TEST(ShippedFixedForms, FiltersKeepTheFilledInStrokesOfHeldOutFields)
{
	ModelPackage::UsePatterns();
	// Released after the patterns folder is set, so that the filters do not meet a manager made
	// for an earlier setting.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const auto fieldFilter = LObj::CheckedCast<Image::IFixedFormsFieldFiltering>(
	    LObj::DoCreateObject(L"Image.Analysis.FixedFormsFieldFiltering"));
	const auto variationsFilter = LObj::CheckedCast<Image::IFixedFormsVariationsFiltering>(
	    LObj::DoCreateObject(L"Image.Analysis.FixedForms.VariationsFiltering"));
	const TextRender::CFieldRenderer renderer;
	std::array<TextRender::CFieldFigures, 3> counts; // template, variants, variations
	for (uint64_t seed = 1300000; seed < 1300008; seed++) {
		const TextRender::CFieldSample sample = renderer.Render(seed, 4);
		if (cv::countNonZero(sample.Fillings[0].StrokeMask) == 0) {
			continue; // a field left blank
		}
		std::vector<LObj::CPtr<const Image::IImage>> images;
		for (const TextRender::CFieldScan& filling : sample.Fillings) {
			images.emplace_back(TestImages::ColorImage(filling.Image).Ptr());
		}
		const LObj::CPtr<const Image::IImage> blank(TestImages::ColorImage(sample.Template.Image).Ptr());
		counts[0].Add(sample.Fillings[0],
		              TestImages::MatOf(fieldFilter->FilterField(images[0].Ptr(), blank.Ptr()).Ptr()));
		LObj::CArray<LObj::CPtr<const Image::IImage>> templates;
		templates.Add(blank);
		const LObj::CPtr<const Image::IFixedFormsFieldFeature> features(
		    fieldFilter->ExtractFeatures(templates).Ptr());
		counts[1].Add(sample.Fillings[0],
		              TestImages::MatOf(fieldFilter->FilterField(images[0].Ptr(), features).Ptr()));
		LObj::CArray<LObj::CPtr<const Image::IImage>> four;
		for (const auto& image : images) {
			four.Add(image);
		}
		counts[2].Add(sample.Fillings[0], TestImages::MatOf(variationsFilter->FilterField(four).Ptr()));
	}
	// Below the held-out figures of models/README.md, with room for eight fields' spread.
	const std::array<double, 3> leastF = {0.8, 0.7, 0.7};
	const char* const names[] = {"template", "variants", "variations"};
	// The figures, floors and names share one index: another way of filtering needs an entry at
	// the same place in all three arrays.
	for (size_t i = 0; i < counts.size(); i++) {
		SCOPED_TRACE(names[i]);
		EXPECT_GE(counts[i].FMeasure(), leastF[i]);
		EXPECT_GE(counts[i].FormLeftWhite(), 0.9);
	}
	// The checks above are all EXPECT, which do not leave the test, so a missed floor still
	// reaches this clean-up; an ASSERT among them would skip it.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

} // namespace
