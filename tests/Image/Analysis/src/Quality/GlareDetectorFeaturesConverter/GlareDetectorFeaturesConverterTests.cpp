/*
 * Checks how block, image and frame features are flattened into the glare detectors' number
 * vectors. The helpers put distinct marker values at the first and last places of the groups, so a
 * test can tell from a value's index which group it came from and where that group starts. A
 * converter takes its group flags in Initialize, which must come before FillArray; after that the
 * same groups can be read as one flat vector, as per-block data or as network layers. The
 * remaining tests cover the static per-block extracts, the failed checks and the archive of the
 * parameters.
 */
#include <GlareDetectorFeaturesConverter.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <RegisteredObjects.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <vector>

using Image::CBlockContext;
using Image::CGlareDetectorFeaturesConverter;
using Image::CGlareDetectorFeaturesConverterParams;
using Image::CImageContext;
using LObj::CArray;
using LObj::CPtr;

namespace {

using CLayers = CArray<CArray<CArray<float>>>;

// With the four groups on, a vector holds 5 + 2300 + 63 + 532 = 2900 values that do not depend on
// the block size, plus 4 x (size + 1) run bins: 2936 for blocks of 8, 3032 for blocks of 32.
constexpr int allGroups = Image::GFG_GradientHistograms | Image::GFG_ImageContext |
                          Image::GFG_FrameQualityFeatures | Image::GFG_RunHistograms;

// Parameters whose archive reads back as an object of another class.
class CStrayParams : public CGlareDetectorFeaturesConverterParams
{
};
// Reads one int, as many bytes as the flags take in the archive, so loading it in place of the
// parameters does not run out of data and the failure comes from the class alone.
class CNotParams : public LObj::IObject
{
public:
	void Serialize(LObj::CArchive& archive) override
	{
		int flags = 0;
		archive.Serialize(flags);
	}
};
// Registered under the type of CStrayParams, so the name stored for such an object leads to a
// CNotParams on reading.
LObj::IObject* createNotParams()
{
	return new CNotParams();
}

// A block whose values tell where they come from: bins of 1 and 2 ... at known places.
CBlockContext markedBlock(int size, int column, int row)
{
	// The grid starts at pixel (1, 1), not (0, 0): with size 8, column 0 and row 1 the block's
	// corner is (1, 9).
	CBlockContext block(size, {1 + size * column, 1 + size * row}, column, row);
	block.FirstBin = 10;
	block.LastBin = 200;
	block.Mean = 90;
	block.Sigma = 12.5f;
	block.Range = 190;
	block.Luminance[0] = 11;
	block.Luminance[255] = 12;
	block.Differences[Image::ED_Horizontal][0] = 21;
	block.Differences[Image::ED_Diagonal2][510] = 24;
	block.Differences[Image::ED_Count][7] = 99; // the sum of the directions is no part of any group
	block.Runs[Image::BST_HorizontalWhite][0] = 31;
	// Run histograms have size + 1 bins, for lengths 0 to size, so index size is the last one.
	block.Runs[Image::BST_VerticalBlack][size] = 34;
	return block;
}

// Marks the ends of the 532 context values: 8 edge sums, 5 x 101 sharpness bins (all directions,
// then each of the four) and 19 single values from the stroke width to the low-range sum.
CImageContext markedContext()
{
	CImageContext context;
	context.StrongEdgeSums = {1, 2, 3, 4};
	context.WeakEdgeSums = {5, 6, 7, 8};
	context.SharpnessAllDirections[0] = 40;
	context.SharpnessByDirection[Image::ED_Diagonal2][100] = 44;
	context.HorizontalLetterStrokeWidth = 51;
	context.LowRangeLuminanceSum = 69;
	return context;
}

// Indexes 0 and 62 are the two ends of the 63 features; both values are exact in binary, so they
// can be compared with ==.
Image::CFrameQualityFeatures markedFeatures()
{
	Image::CFrameQualityFeatures features;
	features[0] = 0.5f;
	features[62] = 62.5f;
	return features;
}

// Creates both objects by their registered names, which checks the registration as well. The local
// parameters may go away on return because Initialize takes a copy.
CPtr<CGlareDetectorFeaturesConverter> converterOf(int flags)
{
	const CPtr<CGlareDetectorFeaturesConverter> converter =
	    TestSupport::CreateRegistered<CGlareDetectorFeaturesConverter>(
	        L"Image.GlareDetectorFeaturesConverter");
	const CPtr<CGlareDetectorFeaturesConverterParams> params =
	    TestSupport::CreateRegistered<CGlareDetectorFeaturesConverterParams>(
	        L"Image.GlareDetectorFeaturesConverterParams");
	EXPECT_EQ(params->GetFlags(), 0);
	params->SetFlags(flags);
	converter->Initialize(params.Ptr());
	return converter;
}

std::vector<float> valuesOf(const CArray<float>& values)
{
	return std::vector<float>(values.begin(), values.end());
}

} // namespace

// Lengths are checked for single groups and for all together; then one full vector for a block of
// 8 is checked at the borders of its groups, where a swapped or shifted group would show.
TEST(GlareDetectorFeaturesConverterTests, VectorLengthsAndTheOrderOfTheGroups)
{
	const CImageContext context = markedContext();
	const Image::CFrameQualityFeatures features = markedFeatures();
	const struct
	{
		int Flags;
		int BlockSize;
		int Length;
	} cases[] = {
	    {0, 32, 5},
	    {Image::GFG_RunHistograms, 32, 5 + 4 * 33},
	    {Image::GFG_GradientHistograms, 16, 5 + 256 + 4 * 511},
	    {Image::GFG_ImageContext, 16, 5 + 532},
	    {Image::GFG_FrameQualityFeatures, 16, 5 + 63},
	    {allGroups, 32, 5 + 2300 + 63 + 4 * 33 + 532},
	    {allGroups, 8, 5 + 2300 + 63 + 4 * 9 + 532},
	};
	for (const auto& item : cases) {
		// The three old values must not survive: the exact length below shows that FillArray
		// replaces the contents and does not append.
		CArray<float> out{1, 2, 3};
		converterOf(item.Flags)->FillArray(markedBlock(item.BlockSize, 0, 0), context, features, out);
		EXPECT_EQ(out.Size(), item.Length) << item.Flags << " " << item.BlockSize;
	}

	CArray<float> out;
	converterOf(allGroups)->FillArray(markedBlock(8, 0, 0), context, features, out);
	const std::vector<float> values = valuesOf(out);
	// The basic values, then the luminance and the four difference histograms.
	EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 5),
	          (std::vector<float>{10, 200, 90, 12.5f, 190}));
	EXPECT_EQ(values[5], 11);
	EXPECT_EQ(values[5 + 255], 12);
	EXPECT_EQ(values[5 + 256], 21);
	EXPECT_EQ(values[5 + 2300 - 1], 24);
	// The features, the run histograms of 9 bins each, the image context.
	EXPECT_EQ(values[2305], 0.5f);
	EXPECT_EQ(values[2305 + 62], 62.5f);
	EXPECT_EQ(values[2368], 31);
	EXPECT_EQ(values[2368 + 4 * 9 - 1], 34);
	// 5 + 2300 + 63 = 2368 is where the runs start, and 4 x 9 = 36 bins later, at 2404, the image
	// context starts.
	const int context0 = 2368 + 36;
	EXPECT_EQ(std::vector<float>(values.begin() + context0, values.begin() + context0 + 8),
	          (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_EQ(values[context0 + 8], 40);
	// The last sharpness bin, at 2404 + 8 + 505 - 1 = 2916; the single values follow it up to
	// index 2935.
	EXPECT_EQ(values[context0 + 8 + 5 * 101 - 1], 44);
	EXPECT_EQ(values[context0 + 8 + 5 * 101], 51);
	EXPECT_EQ(values.back(), 69);
	EXPECT_EQ(std::count(values.begin(), values.end(), 99.f), 0);
}

TEST(GlareDetectorFeaturesConverterTests, BlockDataAndLayersForANetwork)
{
	const CImageContext context = markedContext();
	const Image::CFrameQualityFeatures features = markedFeatures();
	const CArray<CBlockContext> blocks = {markedBlock(8, 0, 0), markedBlock(8, 1, 0), markedBlock(8, 0, 1)};
	const CPtr<CGlareDetectorFeaturesConverter> converter = converterOf(allGroups);

	CArray<Image::CBlockData> data;
	converter->FillBlockData(blocks, context, features, data);
	ASSERT_EQ(data.Size(), 3);
	EXPECT_EQ(data[2].GridIndex, LObj::CPoint(0, 1));
	EXPECT_EQ(data[2].Position, LObj::CPoint(1, 9));
	CArray<float> flat;
	converter->FillArray(blocks[1], context, features, flat);
	EXPECT_EQ(valuesOf(data[1].Values), valuesOf(flat));
	// The array still holds the three blocks of the first call, and FillBlockData insists on an
	// empty one.
	TestSupport::ExpectInternalError([&] { converter->FillBlockData(blocks, context, features, data); },
	                                 "out.IsEmpty()");

	CLayers layers;
	CArray<LObj::CPoint> grid;
	converter->FillDataForCnn(blocks, context, &features, layers, grid);
	// Basic values, 5 gradient layers, the features, 4 run layers, 8 image-context layers.
	ASSERT_EQ(layers.Size(), 19);
	EXPECT_EQ(grid.Size(), 3);
	EXPECT_EQ(grid[1], LObj::CPoint(1, 0));
	// Layers that differ by block hold one entry per block: 0 basic, 1 to 5 gradients, 7 to 10
	// runs. Layer 6 (frame features) and 11 to 18 (image context) are the same for the whole image
	// and hold a single entry.
	const int perBlock[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
	for (const int layer : perBlock) {
		EXPECT_EQ(layers[layer].Size(), 3) << layer;
	}
	for (int layer = 11; layer < 19; layer++) {
		EXPECT_EQ(layers[layer].Size(), 1) << layer;
	}
	EXPECT_EQ(layers[6].Size(), 1);
	EXPECT_EQ(layers[6][0].Size(), 63);
	// The layers of a block, one after another, are its flat vector.
	std::vector<float> joined;
	for (int layer = 0; layer < 19; layer++) {
		// Takes block 1 where a layer has an entry per block and the shared entry otherwise, to
		// match flat, which was made from blocks[1].
		const CArray<float>& part = layers[layer][layers[layer].Size() == 3 ? 1 : 0];
		joined.insert(joined.end(), part.begin(), part.end());
	}
	EXPECT_EQ(joined, valuesOf(flat));
	// A second call appends a second set.
	converter->FillDataForCnn(blocks, context, &features, layers, grid);
	ASSERT_EQ(layers.Size(), 38);
	for (int layer = 0; layer < 19; layer++) {
		EXPECT_EQ(layers[19 + layer], layers[layer]) << layer;
	}
	TestSupport::ExpectInternalError(
	    [&] { converter->FillDataForCnn(blocks, context, nullptr, layers, grid); }, "features != nullptr");
	TestSupport::ExpectInternalError(
	    [&] { converter->FillDataForCnn(CArray<CBlockContext>(), context, &features, layers, grid); },
	    "!blocks.IsEmpty()");
	CLayers basic;
	// Without the frame-quality group the features pointer may be null, and only the basic layer
	// is left.
	converterOf(0)->FillDataForCnn(blocks, context, nullptr, basic, grid);
	EXPECT_EQ(basic.Size(), 1);
}

TEST(GlareDetectorFeaturesConverterTests, LuminanceAndStrokeFeaturesOfEveryBlock)
{
	const CArray<CBlockContext> blocks = {markedBlock(4, 0, 0), markedBlock(4, 1, 0)};
	CArray<float> luminance;
	CGlareDetectorFeaturesConverter::GetLuminanceFeatures(blocks, luminance);
	EXPECT_EQ(valuesOf(luminance), (std::vector<float>{10, 200, 90, 12.5f, 190, 10, 200, 90, 12.5f, 190}));
	CArray<float> strokes;
	// Blocks of 4 give 5 bins each, and the marker sits in the last one, so 34 ends each block's
	// run of values.
	CGlareDetectorFeaturesConverter::GetStrokeHistFeatures(blocks, Image::BST_VerticalBlack, strokes);
	EXPECT_EQ(valuesOf(strokes), (std::vector<float>{0, 0, 0, 0, 34, 0, 0, 0, 0, 34}));
	TestSupport::ExpectInternalError(
	    [&] { CGlareDetectorFeaturesConverter::GetLuminanceFeatures(blocks, luminance); }, "out.IsEmpty()");
	// A fresh output array, so that the empty block list is the only thing the call can refuse.
	CArray<float> empty;
	TestSupport::ExpectInternalError(
	    [&] { CGlareDetectorFeaturesConverter::GetStrokeHistFeatures({}, Image::BST_VerticalBlack, empty); },
	    "!blocks.IsEmpty()");
}

TEST(GlareDetectorFeaturesConverterTests, ParametersAndTheirFaults)
{
	const CImageContext context = markedContext();
	const Image::CFrameQualityFeatures features = markedFeatures();
	CArray<float> out;
	// Before Initialize.
	const CPtr<CGlareDetectorFeaturesConverter> fresh(new CGlareDetectorFeaturesConverter());
	TestSupport::ExpectInternalError([&] { fresh->FillArray(markedBlock(8, 0, 0), context, features, out); },
	                                 "params != nullptr");
	// A block larger than 64 pixels may hold more than 4096 in a bin: only the gradient group reads
	// the bins.
	CBlockContext large = markedBlock(65, 0, 0);
	// 65 x 65 = 4225 pixels in one bin is over the limit of 4096, the pixel count of a 64 x 64
	// block; 4096 itself is still accepted below.
	large.Luminance[128] = 65 * 65;
	converterOf(Image::GFG_RunHistograms)->FillArray(large, context, features, out);
	EXPECT_EQ(out.Size(), 5 + 4 * 66);
	TestSupport::ExpectInternalError(
	    [&] { converterOf(Image::GFG_GradientHistograms)->FillArray(large, context, features, out); },
	    "bin <= largestBin");
	large.Luminance[128] = 4096;
	converterOf(Image::GFG_GradientHistograms)->FillArray(large, context, features, out);

	// The converter keeps its own copy, replaced by the next Initialize.
	const CPtr<CGlareDetectorFeaturesConverterParams> params(new CGlareDetectorFeaturesConverterParams());
	params->SetFlags(Image::GFG_FrameQualityFeatures);
	const CPtr<CGlareDetectorFeaturesConverter> converter(new CGlareDetectorFeaturesConverter());
	converter->Initialize(params.Ptr());
	// Changing the caller's object after Initialize has no effect: the next vector still has 5 +
	// 63 values, and only the second Initialize brings it down to 5.
	params->SetFlags(0);
	converter->FillArray(markedBlock(8, 0, 0), context, features, out);
	EXPECT_EQ(out.Size(), 5 + 63);
	converter->Initialize(params.Ptr());
	converter->FillArray(markedBlock(8, 0, 0), context, features, out);
	EXPECT_EQ(out.Size(), 5);

	// A copy that reads back as another class.
	LObj::RegisterCreateObjectFunction(&createNotParams, typeid(CStrayParams), L"Test.GlareConverter.Stray");
	const CPtr<CStrayParams> stray(new CStrayParams());
	TestSupport::ExpectInternalError([&] { converter->Initialize(stray.Ptr()); }, "result != nullptr");
	// The registry is shared by the whole process, so the entry is taken out again for the tests
	// that follow.
	LObj::UnregisterCreateObjectFunction(&createNotParams, L"Test.GlareConverter.Stray");
}

TEST(GlareDetectorFeaturesConverterTests, ParametersArchiveIsTheFourBytesOfTheFlags)
{
	CGlareDetectorFeaturesConverterParams params;
	// Four different bytes make the order visible: the lowest, 0x0D, comes first, with no version
	// byte before it.
	params.SetFlags(0x0A0B0C0D);
	EXPECT_EQ(TestSupport::StoreToBytes(params, L"params"),
	          (std::vector<unsigned char>{0x0D, 0x0C, 0x0B, 0x0A}));
	CGlareDetectorFeaturesConverterParams read;
	TestSupport::LoadFromBytes(read, {9, 0, 0, 0}, L"params");
	EXPECT_EQ(read.GetFlags(), 9);
	try {
		TestSupport::LoadFromBytes(read, {3, 0, 0}, L"params");
		ADD_FAILURE() << "three bytes were read";
	} catch (const LObj::CFileException& exception) {
		EXPECT_EQ(exception.Type(), LObj::FET_EndOfFile);
	}
	// The cut archive began with 3, yet the flags keep the 9 of the previous read: a failed load
	// does not change them.
	EXPECT_EQ(read.GetFlags(), 9);
}
