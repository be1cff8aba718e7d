/*
 * Checks the similarity score of two colour images, from 0 to 100, and the importance map behind
 * it, on synthetic pictures made with OpenCV. Pictures are built as three-channel matrices, copied
 * into engine images and scored through one helper, which also passes the percentage of clearly
 * different pixels at which the estimate gives up. Expected values come from bounds, from doing a
 * step by hand first, or from colour shifts whose squared distance is known exactly.
 */
#include "FeatureTestImages.h"

#include <InternalErrors.h>
#include <SimilarityEstimation.h>

#include <ImageServicesFacades.h>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Image;
using FeatureTests::Create;
using TestSupport::ExpectInternalError;

namespace {

// Copies row by row, because a matrix may have padding between its rows. The input must have three
// 8-bit channels: 3 × cols bytes are read from each row, in the channel order of the matrix.
LObj::CPtr<IImage> colourImage(const cv::Mat& bgr)
{
	const auto services = Create<IImageServices>(L"Image.ImageServices");
	LObj::CPtr<IImage> image = services->CreateColorImage(bgr.cols, bgr.rows, 300, 4);
	auto* writer = dynamic_cast<IRGBImageWriter*>(image->GetWriter());
	for (int y = 0; y < bgr.rows; y++) {
		std::memcpy(writer->GetLineBuffer(y), bgr.ptr(y), 3 * static_cast<size_t>(bgr.cols));
		// The line is committed after its bytes are written, before the next buffer is requested.
		writer->CommitLine(y);
	}
	return image;
}

// The colour map turns the one-channel picture into the three channels that colourImage needs.
cv::Mat colourPhoto(int width, int height, int seed)
{
	cv::Mat gray = FeatureTests::PhotoLike(width, height, seed);
	cv::Mat bgr;
	cv::applyColorMap(gray, bgr, cv::COLORMAP_JET);
	return bgr;
}

// Creates a new estimation object for each call, so no result can depend on an earlier one.
int similarity(const IImage* a, const IImage* b, int maxDifferent = 100)
{
	return Create<ISimilarityEstimation>(L"Image.Analysis.SimilarityEstimation")
	    ->EstimateColorImagesSimilarity(a, b, maxDifferent);
}

// Takes only the size and resolution from the model, none of its pixels, to repeat by hand the
// stretch expected of the estimation.
LObj::CPtr<IImage> stretched(const IImage* image, const IImage* model)
{
	const IImageInfo* info = model->GetImageInfo();
	return StretchImage(ConvertToColorImage(image, nullptr).Ptr(),
	                    LObj::CSize(info->GetWidth(), info->GetHeight()), info->GetHorizontalResolution(),
	                    info->GetVerticalResolution(), SM_Default, nullptr);
}

} // namespace

TEST(SimilarityTests, IdenticalRecompressedAndUnrelated)
{
	const cv::Mat photo = colourPhoto(640, 480, 1);
	const LObj::CPtr<IImage> a = colourImage(photo);
	EXPECT_EQ(similarity(a.Ptr(), colourImage(photo.clone()).Ptr()), 100);

	std::vector<unsigned char> jpeg;
	cv::imencode(".jpg", photo, jpeg, {cv::IMWRITE_JPEG_QUALITY, 50});
	const LObj::CPtr<IImage> recompressed = colourImage(cv::imdecode(jpeg, cv::IMREAD_COLOR));
	const LObj::CPtr<IImage> unrelated = colourImage(colourPhoto(640, 480, 2));
	const int same = similarity(a.Ptr(), recompressed.Ptr());
	const int other = similarity(a.Ptr(), unrelated.Ptr());
	EXPECT_GE(same, 60);
	EXPECT_LE(other, 30);
	// The two bounds above leave a gap of only 30; this asks for more than 40, so 70 against 30
	// would still fail.
	EXPECT_GT(same, other + 40);

	// One percent of clearly different pixels stops at once; a hundred never stops.
	EXPECT_EQ(similarity(a.Ptr(), unrelated.Ptr(), 1), 0);
	EXPECT_EQ(similarity(a.Ptr(), unrelated.Ptr(), 100), other);
	// The score equals the one without a limit: a limit that is not exceeded leaves the result
	// alone.
	EXPECT_EQ(similarity(a.Ptr(), recompressed.Ptr(), 50), same);
}

TEST(SimilarityTests, OnlyTheWidthsDecideWhichImageIsStretched)
{
	struct CCase
	{
		cv::Size First;
		cv::Size Second;
		bool FirstStretched;
	};
	// The first image is stretched only when it is wider. In the last case the widths are equal
	// and the first is taller, yet the second is stretched.
	const CCase cases[] = {
	    {{800, 600}, {400, 400}, true}, {{400, 300}, {800, 600}, false}, {{300, 500}, {300, 200}, false}};
	for (const CCase& c : cases) {
		const cv::Mat base = colourPhoto(800, 600, 3);
		cv::Mat first;
		cv::Mat second;
		cv::resize(base, first, c.First, 0, 0, cv::INTER_AREA);
		cv::resize(base, second, c.Second, 0, 0, cv::INTER_AREA);
		const LObj::CPtr<IImage> a = colourImage(first);
		const LObj::CPtr<IImage> b = colourImage(second);
		const int expected = c.FirstStretched ? similarity(stretched(a.Ptr(), b.Ptr()).Ptr(), b.Ptr())
		                                      : similarity(a.Ptr(), stretched(b.Ptr(), a.Ptr()).Ptr());
		EXPECT_EQ(similarity(a.Ptr(), b.Ptr()), expected) << c.First.width << " " << c.Second.width;
	}
}

TEST(SimilarityTests, ImportanceMapsReduceByTwoOrThree)
{
	// 1000 × 500 is reduced by 3 to 334 × 167, and 600 × 400 by 2 to 300 × 200, both rounded up so
	// that the last full-size pixel still has a reduced one.
	for (const auto& [size, factor] : {std::pair{cv::Size(1000, 500), 3}, std::pair{cv::Size(600, 400), 2}}) {
		const LObj::CPtr<IImage> image = colourImage(colourPhoto(size.width, size.height, 4));
		CImportanceWeightMap map;
		calculateOneImageImportanceWeightMap(image.Ptr(), map);
		// One cell covers 8 × 8 full-size pixels, rounded up: 500 rows give 63 cells, the last
		// with only 4 rows of pixels.
		ASSERT_EQ(map.Size(), (size.height + 7) / 8);
		ASSERT_EQ(map[0].Size(), (size.width + 7) / 8);
		// By hand: the gradient of the reduced gray image, each reduced pixel over factor² pixels.
		const LObj::CPtr<IImage> small =
		    StretchImage(ConvertToGrayImage(image.Ptr(), nullptr).Ptr(),
		                 LObj::CSize((size.width + factor - 1) / factor, (size.height + factor - 1) / factor),
		                 0, 0, SM_Default, nullptr);
		const LObj::CPtr<IImage> gradient = CalculateGradientMagnitude(small.Ptr(), nullptr);
		const auto* reader = dynamic_cast<const IGrayImageReader*>(gradient->GetReader());
		std::vector<double> cells(map.Size() * map[0].Size(), 0.0);
		double total = 0;
		for (int y = 0; y < size.height; y++) {
			const uint8_t* line = reader->GetLine(y / factor);
			for (int x = 0; x < size.width; x++) {
				// Each full-size pixel adds the gradient of its reduced pixel; x = 999 with factor
				// 3 reads column 333, the last of 334.
				cells[(y / 8) * map[0].Size() + x / 8] += line[x / factor];
				total += line[x / factor];
			}
			reader->ReleaseLine(y / factor);
		}
		for (int r = 0; r < map.Size(); r++) {
			for (int c = 0; c < map[r].Size(); c++) {
				const double sum = cells[r * map[0].Size() + c];
				// Cells with a sum below 16 count as zero, though their sum stays in the total.
				// The others are divided by 64 even at a cut-off edge: a sum of 6400 in a total of
				// 1000000 gives 0.0001. An image without gradient never reaches the division.
				ASSERT_FLOAT_EQ(map[r][c], sum < 16 ? 0.f : static_cast<float>(sum / (64 * total)))
				    << r << " " << c;
			}
		}
	}
}

TEST(SimilarityTests, FlatImagesAndRefusals)
{
	const LObj::CPtr<IImage> grey = colourImage(cv::Mat(200, 300, CV_8UC3, cv::Scalar(128, 128, 128)));
	const LObj::CPtr<IImage> blue = colourImage(cv::Mat(200, 300, CV_8UC3, cv::Scalar(200, 90, 60)));
	// 20 off in one channel is a squared distance of 400, between the limits of 225 and 900 tested
	// below.
	const LObj::CPtr<IImage> slightly = colourImage(cv::Mat(200, 300, CV_8UC3, cv::Scalar(148, 128, 128)));
	EXPECT_EQ(similarity(grey.Ptr(), grey.Ptr()), 100);
	EXPECT_EQ(similarity(grey.Ptr(), blue.Ptr()), 0);
	EXPECT_EQ(similarity(grey.Ptr(), slightly.Ptr()), 0); // moderately different everywhere
	// A single row is too low for a 3 × 3 window, yet an image must still equal itself.
	const LObj::CPtr<IImage> thin = colourImage(cv::Mat(1, 300, CV_8UC3, cv::Scalar(128, 128, 128)));
	EXPECT_EQ(similarity(thin.Ptr(), thin.Ptr()), 100);

	// 0 and 101 lie just outside the accepted range; 1 and 100 are used as valid limits in other
	// tests.
	ExpectInternalError([&] { similarity(grey.Ptr(), grey.Ptr(), 0); }, "maxDifferentPercent >= 1");
	ExpectInternalError([&] { similarity(grey.Ptr(), grey.Ptr(), 101); }, "maxDifferentPercent <= 100");
	ExpectInternalError([&] { similarity(nullptr, grey.Ptr()); }, "first != nullptr");
}

TEST(SimilarityTests, ColourDistanceAndEarlyStopBoundaries)
{
	// A textured grey picture kept clear of 255, so that an added colour moves every 3 × 3 mean by
	// exactly as much.
	cv::Mat gray;
	// Halving and adding 40 keeps the values at 168 or less, so even the largest shift below, 45,
	// does not saturate.
	FeatureTests::PhotoLike(100, 100, 5).convertTo(gray, CV_8U, 0.5, 40);
	cv::Mat base;
	cv::cvtColor(gray, base, cv::COLOR_GRAY2BGR);
	const LObj::CPtr<IImage> original = colourImage(base);
	// Shifts rows fromRow up to, but not including, toRow. It works on a clone, so each picture
	// differs from the same base by one shift.
	const auto shifted = [&](int fromRow, int toRow, cv::Scalar shift) {
		cv::Mat changed = base.clone();
		changed.rowRange(fromRow, toRow) += shift;
		return colourImage(changed);
	};
	// Distances 225 (similar), 226 (moderate) everywhere.
	EXPECT_EQ(similarity(original.Ptr(), shifted(0, 100, {15, 0, 0}).Ptr()), 100);
	EXPECT_EQ(similarity(original.Ptr(), shifted(0, 100, {15, 1, 0}).Ptr()), 0);
	// The lower half at 899 is moderate and never stops the estimate; at 900 it is clearly different.
	const LObj::CPtr<IImage> moderate = shifted(50, 100, {29, 7, 3});
	const int half = similarity(original.Ptr(), moderate.Ptr());
	EXPECT_GT(half, 30);
	EXPECT_LT(half, 70);
	EXPECT_EQ(similarity(original.Ptr(), moderate.Ptr(), 1), half);
	const LObj::CPtr<IImage> different = shifted(50, 100, {30, 0, 0});
	// Without an early stop the unchanged upper half still earns a score; with a limit of 1 the
	// same picture drops to 0.
	EXPECT_GT(similarity(original.Ptr(), different.Ptr()), 0);
	EXPECT_EQ(similarity(original.Ptr(), different.Ptr(), 1), 0);

	// Two rows shifted by 45 make the two rows whose windows hold both of them clearly different
	// (a mean 30 off) and their outer neighbours similar (15 off): 2 % of the pixels, which 2 % allows.
	const LObj::CPtr<IImage> band = shifted(50, 52, {45, 0, 0});
	const int banded = similarity(original.Ptr(), band.Ptr());
	EXPECT_GT(banded, 90);
	// The limit itself is still allowed: 2 % passes at 2 with the score unchanged and stops at 1.
	EXPECT_EQ(similarity(original.Ptr(), band.Ptr(), 2), banded);
	EXPECT_EQ(similarity(original.Ptr(), band.Ptr(), 1), 0);
	// The same band on the last two rows: 1 % after the last tested line; the last line is not tested.
	const LObj::CPtr<IImage> bottom = shifted(98, 100, {45, 0, 0});
	const int atBottom = similarity(original.Ptr(), bottom.Ptr());
	EXPECT_GT(atBottom, 90);
	// Only the window around row 98 holds both shifted rows, so 1 of 100 rows is clearly
	// different, which a limit of 1 allows.
	EXPECT_EQ(similarity(original.Ptr(), bottom.Ptr(), 1), atBottom);
}
