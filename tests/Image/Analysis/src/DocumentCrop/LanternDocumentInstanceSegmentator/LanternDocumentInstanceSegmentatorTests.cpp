// The Lantern document instance segmentator on results built here (the score and mask thresholds,
// the largest piece, the mapping onto the caller's image, the shift) and on a tiny SOLO network
// served by the patterns manager.

#include "LanternDocumentInstanceTestSupport.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Image::CLanternDocumentInstanceSegmentator;
using Image::CLanternDocumentInstanceSegmentatorTestAccess;
using Image::ILanternDocumentInstance;
using Image::Cnn::CInstance;
using Image::Cnn::CInstanceSegmentationResult;
using LObj::CPtr;
using LObj::CRect;
using LObj::CSize;
using TestSupport::ExpectInternalError;

using CInstances = LObj::CArray<CPtr<ILanternDocumentInstance>>;

// A width x height soft mask whose pixels get the values `value` gives them.
CPtr<const CInstance> instance(float score, int width, int height,
                               const std::function<float(int, int)>& value)
{
	// The constructor takes the height first, while the element access below takes x first;
	// swapping either one would transpose masks that are not square.
	Image::CMatrixContainer<float> mask(height, width);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			mask(x, y) = value(x, y);
		}
	}
	return new CInstance(0, score, std::move(mask));
}

// 1 inside the rectangles, 0 elsewhere.
std::function<float(int, int)> inside(std::vector<CRect> rects)
{
	// The rectangles are captured by value because the returned function outlives this call's
	// parameter. Right and bottom edges are exclusive, so CRect(2, 2, 8, 8) fills 6 x 6 pixels,
	// and two rectangles sharing an edge value do not overlap.
	return [rects](int x, int y) {
		for (const CRect& rect : rects) {
			if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
				return 1.f;
			}
		}
		return 0.f;
	};
}

// Builds a result whose announced instance count equals the number added. The grid size is given
// separately from the masks, so callers must pass masks of that same size.
CPtr<CInstanceSegmentationResult> resultOf(const CSize& gridSize,
                                           const std::vector<CPtr<const CInstance>>& instances)
{
	const CPtr<CInstanceSegmentationResult> result =
	    new CInstanceSegmentationResult(gridSize, 1, static_cast<int>(instances.size()));
	for (const CPtr<const CInstance>& one : instances) {
		result->AddInstance(one.Ptr());
	}
	return result;
}

class LanternDocumentInstanceSegmentatorTests : public testing::Test
{
protected:
	// Must stay declared before the segmentator: members are built in declaration order, and
	// creating a segmentator fails when the network file is not there yet.
	LanternDocumentTest::CNetworkFolder folder{"LanternDocumentInstanceSegmentatorTests"};
	CLanternDocumentInstanceSegmentator segmentator;

	CInstances instances(const CInstanceSegmentationResult* result, const CSize& imageSize) const
	{
		// Goes straight to the post-processing, so the tests choose scores and masks freely and
		// the network is not run.
		return CLanternDocumentInstanceSegmentatorTestAccess::Instances(segmentator, result, imageSize);
	}
	// The only instance of a result on a grid of the image's own size.
	CPtr<ILanternDocumentInstance> single(const CSize& size,
	                                      const std::function<float(int, int)>& value) const
	{
		// The score 0.9 is well above the threshold, and with the grid as large as the image the
		// mapping does not scale. What remains visible in the outcome is the mask threshold, the
		// choice of piece and the shift.
		const CInstances found =
		    instances(resultOf(size, {instance(0.9f, size.cx, size.cy, value)}).Ptr(), size);
		// ASSERT_EQ cannot be used here, since it needs a function returning void. The check also
		// guards the indexing below.
		LOBJ_CHECK(found.Size() == 1);
		return found[0];
	}
};

TEST_F(LanternDocumentInstanceSegmentatorTests, AScoreOfExactlyTheThresholdPasses)
{
	// The comparison is inclusive: 0.34f itself passes, and the next float towards zero is
	// dropped.
	const float threshold = 0.34f;
	const auto mask = inside({CRect(2, 2, 8, 8)});
	const CInstances found =
	    instances(resultOf({10, 10}, {instance(0.9f, 10, 10, mask),
	                                  instance(threshold, 10, 10, inside({CRect(1, 1, 3, 3)})),
	                                  instance(std::nextafter(threshold, 0.f), 10, 10, mask)})
	                  .Ptr(),
	              {10, 10});
	// Two of three survive, in their input order. Their smaller sides are 6 and 2, a tenth of
	// which truncates to 0, so the boxes below stay where they were drawn.
	ASSERT_EQ(found.Size(), 2);
	EXPECT_EQ(found[0]->GetInstanceBoundingBox(), CRect(2, 2, 8, 8));
	EXPECT_EQ(found[1]->GetInstanceBoundingBox(), CRect(1, 1, 3, 3));
}

TEST_F(LanternDocumentInstanceSegmentatorTests, TheMaskHoldsTheValuesAboveOneHalf)
{
	// Columns 0 to 19 are 0.9, columns 20 to 29 exactly 0.5, the rest just above it.
	const float above = std::nextafter(0.5f, 1.f);
	// The upper ten rows are 20 columns wide and the lower ten 15, joined into one piece. If
	// exactly 0.5 counted as inside, the upper rows would be 30 wide and the box would end at 32
	// instead of 22.
	const CPtr<ILanternDocumentInstance> found = single({60, 20}, [&](int x, int y) {
		return y < 10 ? (x < 20 ? 0.9f : x < 30 ? 0.5f : 0.f) : (x < 15 ? above : 0.f);
	});
	// A box of 20 x 20 shifted by 2.
	EXPECT_EQ(found->GetInstanceBoundingBox(), CRect(2, 0, 22, 20));
	// 200 pixels from the upper rows and 150 from the lower ones, 350 in all; the shift changes no
	// count.
	EXPECT_EQ(found->GetInstanceMask()->GetArea(), 20 * 10 + 15 * 10);
}

TEST_F(LanternDocumentInstanceSegmentatorTests, TheMaskMovesRightByATenthOfItsSmallerSide)
{
	// 95 x 40: m = trunc(40 x 0.1) = 4.
	const CRect drawn(10, 20, 105, 60);
	const CPtr<ILanternDocumentInstance> found = single({200, 100}, inside({drawn}));
	const CRect moved(14, 20, 109, 60);
	EXPECT_EQ(found->GetInstanceBoundingBox(), moved);
	const CPtr<Image::IRegion> mask = found->GetInstanceMask();
	EXPECT_EQ(mask->GetBoundingRect(), moved);
	// The moved piece ends at column 109 of 200, so all 3800 pixels are still there.
	EXPECT_EQ(mask->GetArea(), 95 * 40);
	const Image::CRotatedRect rect = found->GetInstanceRotatedRect();
	// The expected rectangle is computed from the mask already moved, so one taken before the
	// shift would be 4 pixels off in its centre.
	const Image::CRotatedRect expected = mask->GetMinAreaRect();
	EXPECT_EQ(rect.Center, expected.Center);
	EXPECT_EQ(rect.Size, expected.Size);
	EXPECT_EQ(rect.Angle, expected.Angle);
	// The middle of the first and last pixel columns is 61, and of the rows 39.5. The tolerance of
	// 1 leaves room for measuring from pixel edges instead of centres.
	EXPECT_NEAR(rect.Center.x, (14 + 108) / 2.0, 1);
	EXPECT_NEAR(rect.Center.y, (20 + 59) / 2.0, 1);
}

TEST_F(LanternDocumentInstanceSegmentatorTests, TheLargestPieceIsKeptAndTheFirstOfEqualOnes)
{
	// Box is the expected result after the shift: 1 for pieces whose smaller side is 10, and 2 for
	// the diagonal pair, which counts as one 20 x 20 piece. In the third case 110 pixels win over
	// 100. The order in Pieces has no influence, because the rectangles are merged into one mask
	// first.
	const struct
	{
		const char* What;
		std::vector<CRect> Pieces;
		CRect Box;
	} cases[] = {
	    // The split lists the pieces by their first pixel in raster order.
	    {"equal pieces: the one starting higher",
	     {CRect(40, 30, 50, 40), CRect(0, 2, 10, 12)},
	     CRect(1, 2, 11, 12)},
	    {"equal pieces on one row: the one on the left",
	     {CRect(40, 2, 50, 12), CRect(0, 2, 10, 12)},
	     CRect(1, 2, 11, 12)},
	    {"a larger piece after the first",
	     {CRect(0, 0, 10, 10), CRect(20, 20, 31, 30)},
	     CRect(21, 20, 32, 30)},
	    // Pieces touching at a corner are one piece.
	    {"diagonal neighbours are connected",
	     {CRect(0, 0, 10, 10), CRect(10, 10, 20, 20)},
	     CRect(2, 0, 22, 20)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.What);
		EXPECT_EQ(single({60, 40}, inside(c.Pieces))->GetInstanceBoundingBox(), c.Box);
	}
}

TEST_F(LanternDocumentInstanceSegmentatorTests, MasksAreMappedFromTheGridOntoTheImage)
{
	// A grid of 50 x 40 on an image of 100 x 80: the piece doubles, then moves by a tenth of 20.
	const CInstances found = instances(
	    resultOf({50, 40}, {instance(0.5f, 50, 40, inside({CRect(10, 5, 30, 15)}))}).Ptr(), {100, 80});
	ASSERT_EQ(found.Size(), 1);
	// Columns 10 to 30 become 20 to 60 and rows 5 to 15 become 10 to 30; the shift of 2 then
	// applies to x alone.
	EXPECT_EQ(found[0]->GetInstanceBoundingBox(), CRect(22, 10, 62, 30));
	EXPECT_EQ(found[0]->GetInstanceMask()->GetArea(), 40 * 20);
}

// A converters creator that fails whenever it is asked for a converter.
class CRefusingConvertersCreator : public Image::ICoordinatesConvertersCreator
{
public:
	using CConverter = CPtr<Image::ICoordinatesConverter>;
	CConverter CreateResizeConverter(const CSize&, const CSize&) const override { return refuse(); }
	CConverter CreateResizeConverter(const CSize&, double) const override { return refuse(); }
	CConverter CreateIdentityConverter(const CSize&) const override { return refuse(); }
	CConverter CreateInverseConverter(const Image::ICoordinatesConverter*) const override { return refuse(); }
	CConverter CreateShiftConverter(const CSize&, const CSize&, const LObj::CPoint&) const override
	{
		return refuse();
	}
	CConverter CreatePaddingConverter(const CSize&, const CSize&, const LObj::CPoint&) const override
	{
		return refuse();
	}
	CConverter CreateProjectiveConverter(const double[9], const CSize&, const CSize&) const override
	{
		return refuse();
	}
	CConverter CreateTwoPagesConverter(const Image::ICompoundCoordinatesConverter*,
	                                   const Image::ICompoundCoordinatesConverter*, const CSize&,
	                                   const CSize&) const override
	{
		return refuse();
	}
	CConverter CreateStackingConverter(const LObj::CArray<CPtr<const Image::ICompoundCoordinatesConverter>>&,
	                                   const CSize&, const CSize&) const override
	{
		return refuse();
	}

private:
	// Shared by all the overrides. A string literal is a non-null pointer, so its negation is
	// false and the check fails, carrying the text that the test looks for.
	static CConverter refuse()
	{
		LOBJ_CHECK(!"a converter was asked for");
		return nullptr;
	}
};

TEST_F(LanternDocumentInstanceSegmentatorTests, NothingFoundNeedsNoConverter)
{
	// The fixture's segmentator already exists here, so the test relies on the creator being
	// looked up by name during the call, not kept from construction.
	const LObj::CObjectRegistrar<CRefusingConvertersCreator> refusing(L"Image.CoordinatesConvertersCreator");
	EXPECT_EQ(instances(resultOf({10, 10}, {}).Ptr(), {20, 20}).Size(), 0);
	// An announced instance asks for one, even when its score then drops it.
	ExpectInternalError(
	    [&] {
		    instances(resultOf({10, 10}, {instance(0.1f, 10, 10, inside({CRect(0, 0, 5, 5)}))}).Ptr(),
		              {20, 20});
	    },
	    "a converter was asked for");
}

TEST_F(LanternDocumentInstanceSegmentatorTests, ContractErrors)
{
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	// Every pixel is exactly 0.5, which the strict mask threshold rejects, so nothing is left
	// despite the good score.
	const CPtr<const CInstance> empty = instance(0.9f, 8, 8, [](int, int) { return 0.5f; });
	ExpectInternalError([&] { instances(nullptr, {8, 8}); }, "result != nullptr");
	ExpectInternalError(
	    [&] {
		    CLanternDocumentInstanceSegmentatorTestAccess::Instance(segmentator, nullptr, converter.Ptr());
	    },
	    "instance != nullptr");
	// The instance is non-null, so the missing converter is what gets reported, ahead of the empty
	// mask.
	ExpectInternalError(
	    [&] { CLanternDocumentInstanceSegmentatorTestAccess::Instance(segmentator, empty.Ptr(), nullptr); },
	    "converter != nullptr");
	ExpectInternalError(
	    [&] {
		    CLanternDocumentInstanceSegmentatorTestAccess::Instance(segmentator, empty.Ptr(),
		                                                            converter.Ptr());
	    },
	    "IsEmpty");
	ExpectInternalError([&] { segmentator.FindDocumentInstances(nullptr); }, "image != nullptr");
}

TEST_F(LanternDocumentInstanceSegmentatorTests, TheNetworksInstancesOnTheCallersImage)
{
	// Created by name, as the engine does. The network gives one instance (score 0.9 x 0.9 x 0.8)
	// whose mask covers its whole 16 x 16 grid: on a 32 x 32 image all of it, moved by 3.
	const auto created = LObj::CheckedCast<Image::ILanternDocumentInstanceSegmentator>(
	    LObj::DoCreateObject(L"Image.Analysis.LanternDocumentInstanceSegmentator"));
	ASSERT_NE(created, nullptr);
	// The image is twice the network's 16 x 16 input in both directions, so the grid has to be
	// scaled up by 2.
	const CPtr<const Image::IImage> image = TestImages::GrayImage(
	    32, 32, [](int x, int y) -> uint8_t { return x >= 16 && x < 24 && y >= 8 && y < 16 ? 255 : 0; });
	const CInstances found = created->FindDocumentInstances(image.Ptr());
	ASSERT_EQ(found.Size(), 1);
	// A tenth of 32 truncates to 3. The box runs to column 35 of a 32-pixel-wide image: the shift
	// does not clip at the border, and the full area checked next confirms that no columns are
	// lost.
	EXPECT_EQ(found[0]->GetInstanceBoundingBox(), CRect(3, 0, 35, 32));
	EXPECT_EQ(found[0]->GetInstanceMask()->GetArea(), 32 * 32);
}

// A plain TEST, because the fixture would write the network file and build a segmentator before
// the body runs.
TEST(LanternDocumentInstanceSegmentatorCreation, AMissingNetworkFailsTheCreationNamingIt)
{
	const TestSupport::CPatternsFolder empty("LanternDocumentInstanceSegmentatorMissing");
	try {
		LObj::DoCreateObject(L"Image.Analysis.LanternDocumentInstanceSegmentator");
		ADD_FAILURE() << "created without its network";
	} catch (const std::exception& error) {
		// The message has to contain the file name, so that a failed creation tells which network
		// is absent.
		EXPECT_NE(std::string(error.what()).find("LanternDocumentSegmentation.cnnmodel"), std::string::npos)
		    << error.what();
	}
}

} // namespace
