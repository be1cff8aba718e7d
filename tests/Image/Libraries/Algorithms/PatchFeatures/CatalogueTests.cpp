// The identifier catalogue, the patch loops, the two modes and the contract checks.

#include "PatchImages.h"

#include <LObj/Errors.h>

#include <numbers>

namespace {

using namespace PatchFeaturesTests;
using Image::CPatchFeaturesCalculator;

// Value-initialised, so the block layout comes from the type's own member defaults. The expected
// numbers below rest on it: 72 values per block, blocks 32 pixels wide at a stride of 16, and an
// alignment of 8.
constexpr CPatchFeaturesCalculator::CRHOGParameters Defaults{};

LObj::CArray<int> listFor(const CPatchFeaturesCalculator& calculator, int width, int height)
{
	LObj::CArray<int> ids;
	calculator.GetListOfFeatures(LObj::CSize(width, height), ids);
	return ids;
}

// A 32 × 32 patch holds one block and 2 × 2 tensor windows, which fixes the size-dependent ranges:
// 72 ids from 2200, one id each at 3000, 3100, 3200 and 3300, 4 · 4 = 16 from 3800 and 4 · 2 = 8
// from 3900.
TEST(PatchFeaturesCatalogue, ThirtyTwoSquarePatchListsEveryFamilyInOrder)
{
	const auto image = TestImages::GrayImage(64, 64, [](int x, int y) { return x + y; });
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	EXPECT_EQ(calculator.GetPatchAlignment(), 8);
	const LObj::CArray<int> ids = listFor(calculator, 32, 32);
	LObj::CArray<int> expected;
	// Only the first entry spells out std::pair; the element type is deduced from it and the bare
	// braces after it convert to that type. Both ends of a range are included.
	for (const auto& [first, last] : {std::pair{2000, 2003},
	                                  {2010, 2021},
	                                  {2030, 2031},
	                                  {2100, 2125},
	                                  {2200, 2271},
	                                  {3000, 3000},
	                                  {3100, 3100},
	                                  {3200, 3200},
	                                  {3300, 3300},
	                                  {3500, 3759},
	                                  {3800, 3815},
	                                  {3900, 3907},
	                                  {3950, 3951}}) {
		expected.Add(idRange(first, last));
	}
	// The range lengths add up: 4 + 12 + 2 + 26 + 72 + 4 · 1 + 260 + 16 + 8 + 2 = 406. Checked
	// apart from the contents, so a wrong count shows before the long array comparison.
	EXPECT_EQ(ids.Size(), 406);
	EXPECT_EQ(ids, expected);
}

TEST(PatchFeaturesCatalogue, FamilyCountsFollowThePatchSize)
{
	const auto image = TestImages::GrayImage(64, 64, [](int, int) { return 0; });
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	// 48 × 32: two blocks across, one down; three tensor windows across, two down.
	const LObj::CSize size(48, 32);
	EXPECT_EQ(calculator.GetHOGMaxCount(size), 2);
	EXPECT_EQ(calculator.GetHOGCorrelationCount(size), 2);
	// 2 blocks of 72 values; the tensor counts below are 6 windows with 4 values each and 6 with 2
	// eigenvalues each.
	EXPECT_EQ(calculator.GetHOGFeaturesCount(size), 144);
	EXPECT_EQ(calculator.GetStructureTensorFeaturesCount(size), 24);
	EXPECT_EQ(calculator.GetStructureTensorEigenvalueFeaturesCount(size), 12);
	// The 7 placed here beforehand must survive: ids are appended to the array, not written over
	// it. That is why the array is emptied before each later request.
	LObj::CArray<int> ids{7};
	calculator.GetMultiFeatureIds(3250, size, ids);
	EXPECT_EQ(ids, (LObj::CArray<int>{7, 3200, 3201}));
	ids.DeleteAll();
	// An id inside a family asks for the whole family. 3600 brings the 256 ids 3500 to 3755,
	// without 3756 to 3759, which the catalogue lists but which are not multi-feature ids.
	calculator.GetMultiFeatureIds(3600, size, ids);
	EXPECT_EQ(ids, idRange(3500, 3755));
	ids.DeleteAll();
	// 2999 is past the last R-HOG id of this size (2200 + 144 - 1 = 2343), yet it still selects
	// the family, because the id range is fixed while the number of ids returned follows the
	// patch.
	calculator.GetMultiFeatureIds(2999, size, ids);
	EXPECT_EQ(ids, idRange(2200, 2343));

	// Other block parameters: 9 bins, cells of 8, blocks of 3 cells, stride 12.
	const CPatchFeaturesCalculator other(image.Ptr(), rhogParameters(9, false, 8, 3), true);
	EXPECT_EQ(other.GetPatchAlignment(), 4);
	// Blocks are 3 · 8 = 24 pixels wide, so 36 pixels hold (36 - 24) / 12 + 1 = 2 of them and 24
	// pixels hold one. Each block has 9 cells of 9 bins, 162 values in total.
	EXPECT_EQ(other.GetHOGFeaturesCount(LObj::CSize(36, 24)), 9 * 9 * 2 * 1);
}

// Probes the edges of the three multi-feature ranges, 2200 to 3399, 3500 to 3755 and 3800 to 3949.
// Moving a range boundary in the catalogue means changing these pairs too.
TEST(PatchFeaturesCatalogue, MultiFeatureRanges)
{
	for (const auto& [id, isMulti] : {std::pair{2199, false},
	                                  {2200, true},
	                                  {3399, true},
	                                  {3400, false},
	                                  {3499, false},
	                                  {3500, true},
	                                  {3755, true},
	                                  {3756, false},
	                                  {3800, true},
	                                  {3949, true},
	                                  {3950, false},
	                                  {2030, false}}) {
		EXPECT_EQ(CPatchFeaturesCalculator::IsMultiFeatureId(id), isMulti) << id;
	}
}

TEST(PatchFeaturesCatalogue, ListsOutsideTheFamiliesOrLimitsAreInternalErrors)
{
	const auto image = TestImages::GrayImage(96, 96, [](int, int) { return 0; });
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	LObj::CArray<int> ids;
	// Each id lies outside the multi-feature ranges, so no family can be expanded for it, even
	// though 2000, 2125, 3756 and 3950 are valid ids in the catalogue of a 32 × 32 patch.
	for (const int id : {2000, 2125, 3400, 3756, 3950, 5000}) {
		EXPECT_THROW(calculator.GetMultiFeatureIds(id, LObj::CSize(32, 32), ids), LObj::CInternalError) << id;
	}
	// 80 × 80: 16 blocks of 72 values pass the 800 R-HOG ids; 25 windows give 100 tensor values (the
	// limit) but 96 × 96 gives 144.
	EXPECT_THROW(calculator.GetMultiFeatureIds(2200, LObj::CSize(80, 80), ids), LObj::CInternalError);
	// The array is shared with the throwing calls above and requests append, so it is cleared to
	// make the size of 100 count this request alone.
	ids.DeleteAll();
	calculator.GetMultiFeatureIds(3800, LObj::CSize(80, 80), ids);
	EXPECT_EQ(ids.Size(), 100);
	EXPECT_THROW(calculator.GetMultiFeatureIds(3800, LObj::CSize(96, 96), ids), LObj::CInternalError);
	// Sizes the families cannot cover.
	EXPECT_THROW(calculator.GetHOGFeaturesCount(LObj::CSize(16, 32)), LObj::CInternalError);
	// 40 is a multiple of the alignment 8 and wide enough for one block, but the remaining 40 - 32
	// = 8 pixels are not a whole stride of 16.
	EXPECT_THROW(calculator.GetHOGFeaturesCount(LObj::CSize(40, 32)), LObj::CInternalError);
	EXPECT_THROW(calculator.GetStructureTensorFeaturesCount(LObj::CSize(32, 8)), LObj::CInternalError);
	// The full list needs every family to fit, so a width of 24, aligned but narrower than a
	// block, fails as a whole instead of giving a shorter list.
	EXPECT_THROW(listFor(calculator, 24, 32), LObj::CInternalError);
}

TEST(PatchFeaturesCatalogue, ConstructionRejectsBadImagesAndParameters)
{
	const auto gray = TestImages::GrayImage(16, 16, [](int, int) { return 0; });
	const auto services =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const auto color = services->CreateColorImage(16, 16, 300, 4);
	EXPECT_THROW(CPatchFeaturesCalculator(nullptr, Defaults, true), LObj::CInternalError);
	EXPECT_THROW(CPatchFeaturesCalculator(color.Ptr(), Defaults, true), LObj::CInternalError);
	// One bad value per set, in the order of the arguments: an odd cell size, a zero cell size,
	// zero cells per block and zero bins.
	for (const auto& parameters : {rhogParameters(18, true, 15, 2), rhogParameters(18, true, 0, 2),
	                               rhogParameters(18, true, 16, 0), rhogParameters(0, true, 16, 2)}) {
		// Precalculation is off, so the parameters have to be checked by the constructor itself
		// and not only when descriptors are prepared in advance.
		EXPECT_THROW(CPatchFeaturesCalculator(gray.Ptr(), parameters, false), LObj::CInternalError);
	}
}

// Two calculators over one 96 × 80 noise image, one per mode, so tests can put the same request to
// both. Members are initialised in the order of declaration: the pixels must stay before the image
// and the image before the calculators that take its pointer.
class PatchFeaturesLoop : public ::testing::Test
{
protected:
	cv::Mat pixels = TestImages::Noise(96, 80, 11);
	LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pixels);
	CPatchFeaturesCalculator precalculated{image.Ptr(), Defaults, true};
	CPatchFeaturesCalculator perPatch{image.Ptr(), Defaults, false};
	LObj::CArray<LObj::CArray<double>> values;

	// The flag picks the calculator together with its matching entry point. Mixing them would also
	// throw, for the wrong mode, and hide whether the patch or the ids were refused.
	void expectRejected(const LObj::CRect& patch, const LObj::CArray<int>& ids, bool inPrecalculatedMode)
	{
		if (inPrecalculatedMode) {
			EXPECT_THROW(precalculated.CalcFeatures(LObj::CArray<LObj::CRect>{patch}, ids, values),
			             LObj::CInternalError);
		} else {
			EXPECT_THROW(
			    perPatch.CalcFeaturesNoRHOGPrecalculated(LObj::CArray<LObj::CRect>{patch}, ids, values),
			    LObj::CInternalError);
		}
	}
};

TEST_F(PatchFeaturesLoop, EveryRequestedIdMustBeProducedExactlyOnce)
{
	const LObj::CRect patch(16, 16, 48, 48);
	const struct
	{
		const char* What;
		LObj::CArray<int> Ids;
	} rejected[] = {
	    {"not in the catalogue", {2000, 2004}},      {"an LBP bin without the first", {3600}},
	    {"part of the tensor family", {3800, 3801}}, {"a block the patch does not have", {3001}},
	    {"the same id twice", {2000, 2000}},
	};
	// Both modes must refuse each list. The patch itself is valid in both, aligned and inside the
	// image, so only the ids can cause the error.
	for (const auto& [what, ids] : rejected) {
		SCOPED_TRACE(what);
		expectRejected(patch, ids, true);
		expectRejected(patch, ids, false);
	}
	// Asked in any order, values come back in the order asked.
	precalculated.CalcFeatures(LObj::CArray<LObj::CRect>{patch}, LObj::CArray<int>{3951, 2000, 2271}, values);
	// The map is keyed by id, so it gives reference values that do not depend on the order of the
	// request. R-HOG id 2271 is accepted without the other 71 of its block, unlike a partial LBP
	// or tensor family.
	const std::map<int, double> byId = featuresOf(precalculated, patch, {2000, 2271, 3951});
	EXPECT_EQ(values[0], (LObj::CArray<double>{byId.at(3951), byId.at(2000), byId.at(2271)}));
}

TEST_F(PatchFeaturesLoop, PatchesMustBeAlignedInsideTheImageAndInTheRightMode)
{
	const LObj::CArray<int> ids{2000, 2200};
	// The size is a valid 32 × 32 here; only the left edge, 4, is off the grid of 8.
	expectRejected(LObj::CRect(4, 8, 36, 40), ids, true);
	expectRejected(LObj::CRect(8, 8, 36, 40), ids, true);
	expectRejected(LObj::CRect(8, 8, 36, 40), ids, false);
	// Aligned and of a valid size, but the right edge 104 passes the image width of 96; the next
	// patch starts left of the image.
	expectRejected(LObj::CRect(72, 8, 104, 40), ids, true);
	expectRejected(LObj::CRect(-8, 8, 24, 40), ids, false);
	// Without precalculation only the size must be aligned.
	perPatch.CalcFeaturesNoRHOGPrecalculated(LObj::CArray<LObj::CRect>{LObj::CRect(4, 3, 36, 35)}, ids,
	                                         values);
	EXPECT_EQ(values[0].Size(), 2);
	// Each mode has its own entry.
	const LObj::CArray<LObj::CRect> patches{LObj::CRect(8, 8, 40, 40)};
	EXPECT_THROW(perPatch.CalcFeatures(patches, ids, values), LObj::CInternalError);
	EXPECT_THROW(precalculated.CalcFeaturesNoRHOGPrecalculated(patches, ids, values), LObj::CInternalError);
	// R-HOG needs whole cells and two strides; the tensor a whole number of windows across.
	expectRejected(LObj::CRect(8, 8, 32, 40), {2200}, true);
	expectRejected(LObj::CRect(8, 8, 24, 40), {3300}, true);
	expectRejected(LObj::CRect(8, 8, 32, 40), {3950}, true);
	// Families beyond their id ranges: 16 blocks of 72 values, 30 tensor windows.
	expectRejected(LObj::CRect(0, 0, 80, 80), {2200}, true);
	// 96 × 80 holds 6 · 5 = 30 windows, that is 120 values for 100 ids. Asking for every id of the
	// range does not help, as the surplus values have no id.
	expectRejected(LObj::CRect(0, 0, 96, 80), idRange(3800, 3899), true);
}

TEST_F(PatchFeaturesLoop, BothModesGiveTheSameValuesForAlignedPatches)
{
	LObj::CArray<LObj::CRect> patches;
	// Origins are multiples of 8, as the precalculated mode demands. (64, 48) ends exactly at the
	// image corner (96, 80), and the 40 and 8 are multiples of 8 but not of 16.
	for (const auto& [x, y] : {std::pair{0, 0}, {64, 48}, {16, 40}, {32, 8}}) {
		patches.Add(LObj::CRect(x, y, x + 32, y + 32));
	}
	LObj::CArray<int> ids;
	precalculated.GetListOfFeatures(LObj::CSize(32, 32), ids);
	LObj::CArray<LObj::CArray<double>> expected;
	precalculated.CalcFeatures(patches, ids, expected);
	perPatch.CalcFeaturesNoRHOGPrecalculated(patches, ids, values);
	ASSERT_EQ(values.Size(), patches.Size());
	for (int i = 0; i < patches.Size(); i++) {
		for (int k = 0; k < ids.Size(); k++) {
			// Compared within a few units in the last place rather than exactly, since the two
			// modes may add up the same terms differently.
			EXPECT_DOUBLE_EQ(values[i][k], expected[i][k]) << "patch " << i << ", id " << ids[k];
		}
	}
}

TEST_F(PatchFeaturesLoop, EveryFeatureFormPairsIdsWithValues)
{
	const LObj::CArray<LObj::CRect> patches{LObj::CRect(0, 0, 32, 32), LObj::CRect(40, 24, 72, 56)};
	// Whatever the array held before is replaced.
	LObj::CArray<LObj::CArray<Image::CFeatureForClassifier>> features;
	features.SetSize(5);
	// This overload takes no ids: it computes the full list for the patch size, so the result must
	// follow the order of GetListOfFeatures.
	precalculated.CalcFeatures(patches, features);
	ASSERT_EQ(features.Size(), 2);
	LObj::CArray<int> ids;
	precalculated.GetListOfFeatures(LObj::CSize(32, 32), ids);
	for (int i = 0; i < 2; i++) {
		const std::map<int, double> byId = featuresOf(precalculated, patches[i], ids);
		ASSERT_EQ(features[i].Size(), ids.Size());
		for (int k = 0; k < ids.Size(); k++) {
			EXPECT_EQ(features[i][k].FeatureID, ids[k]);
			EXPECT_EQ(features[i][k].Value, byId.at(ids[k]));
		}
	}
	// Block and window numbers depend on the size, so one call takes one size.
	EXPECT_THROW(
	    precalculated.CalcFeatures(
	        LObj::CArray<LObj::CRect>{LObj::CRect(0, 0, 32, 32), LObj::CRect(0, 0, 48, 32)}, features),
	    LObj::CInternalError);
	// An empty patch list is valid and must also clear what the array held, rather than return
	// early and leave it.
	precalculated.CalcFeatures(LObj::CArray<LObj::CRect>{}, features);
	EXPECT_TRUE(features.IsEmpty());
}

TEST(PatchFeaturesUniform, UniformPatchGoldenValues)
{
	const auto image = TestImages::GrayImage(64, 48, [](int, int) { return 100; });
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	LObj::CArray<int> ids;
	calculator.GetListOfFeatures(LObj::CSize(32, 32), ids);
	const std::map<int, double> values = featuresOf(calculator, LObj::CRect(16, 8, 48, 40), ids);
	std::map<int, double> expected;
	// Every listed id starts at an expected 0, so a feature not named below must vanish on a flat
	// patch, and a newly added family is checked without further edits.
	for (const int id : ids) {
		expected[id] = 0;
	}
	// The whole patch is the lower cluster (bins 0 … 100); the upper one is empty.
	expected[2015] = 100;
	// One co-occurrence entry (25, 25) of probability 1: second moment and inverse difference 1,
	// sum average 50.
	expected[2100] = 1;
	expected[2108] = 1;
	// Both gray levels of the only entry are 25, and their sum 25 + 25 has probability 1.
	expected[2110] = 50;
	// Descriptor values all 0: peaks at indices 0 and 2.
	expected[3000] = 0.5 / 18;
	expected[3100] = (2 * 2 * std::numbers::pi + 0.5) / 18;
	// Every interior pixel codes 255; the divisor is 31², not the 30² coded pixels.
	expected[3755] = 900.0 / 961.0;
	for (const auto& [id, value] : expected) {
		EXPECT_NEAR(values.at(id), value, 1e-12) << id;
	}
}

} // namespace
