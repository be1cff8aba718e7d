/*
 * Checks word-centroid detection from the bytes of its parameter archive, through the size
 * statistics and connected areas it builds on, up to whole pages of rendered words. Parameters go
 * in twice: SetImage settles the text size, then DetectFeaturePoints chooses the method and
 * appends one point per area found. SetImage has to come first, since detection without an image
 * raises an internal error. Expected values are derived independently of the detector: archive
 * bytes built by hand, sums over pixel runs, and word boxes recorded while the page is drawn.
 */
#include "FeatureTestImages.h"

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <WordCentroidFeaturesExtractor.h>

#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/freetype.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Image;
using FeatureTests::Create;
using FeatureTests::EngineImage;
using TestSupport::ExpectInternalError;

namespace {

LObj::CPtr<IWordCentroidDetectorParams>
wordParams(int textSize = -1,
           IWordCentroidDetectorParams::TMethodType method = IWordCentroidDetectorParams::MT_MorphoFilters)
{
	const auto params = Create<IWordCentroidDetectorParams>(L"Image.Analysis.WordCentroidDetectorParams");
	params->SetTextSizeParameter(textSize);
	params->SetMethodParameter(method);
	return params;
}

// A black-and-white image of the black pixels (0) of a gray picture (the conversion makes levels
// above its threshold black).
LObj::CPtr<IImage> blackAndWhite(const cv::Mat& gray)
{
	// Inverting first turns black 0 into 255, which lies above the threshold of 127 and so becomes
	// black, while white 255 becomes 0 and stays white.
	return ConvertToBWImage(EngineImage(255 - gray).Ptr(), 127, nullptr);
}

// The archive name used here and in load is the one that read errors carry as their first
// parameter, which DefaultsAndArchive checks.
std::vector<unsigned char> store(LObj::IObject& object)
{
	return TestSupport::StoreToBytes(object, L"words.arc");
}

void load(LObj::IObject& object, std::vector<unsigned char> bytes)
{
	TestSupport::LoadFromBytes(object, std::move(bytes), L"words.arc");
}

// Builds the expected archive by hand: one version byte, the name's length as a four-byte
// little-endian number, four bytes per character, then the text size 7 in four bytes.
// "MorphoFilters" has 13 characters, so its archive takes 1 + 4 + 52 + 4 = 61 bytes. Only the low
// byte of the length and of each character is written, so names must be ASCII and shorter than 256
// characters.
std::vector<unsigned char> archiveOf(const std::wstring& method, int version = 0)
{
	std::vector<unsigned char> bytes = {static_cast<unsigned char>(version),
	                                    static_cast<unsigned char>(method.size()), 0, 0, 0};
	for (const wchar_t c : method) {
		bytes.insert(bytes.end(), {static_cast<unsigned char>(c), 0, 0, 0});
	}
	bytes.insert(bytes.end(), {7, 0, 0, 0});
	return bytes;
}

struct CRenderedWord
{
	cv::Rect Box;
};

// Words of DejaVu Sans on white, `gap` heights apart on lines `pitch` heights apart.
cv::Mat renderPage(int height, double gap, double pitch, std::vector<CRenderedWord>& words)
{
	static const char* const vocabulary[] = {"page",     "analysis", "words", "centroid", "scan",
	                                         "module",   "index",    "text",  "line",     "image",
	                                         "document", "feature",  "hash",  "point"};
	cv::Mat page(1100, 850, CV_8UC3, cv::Scalar(255, 255, 255));
	const cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
	font->loadFontData("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
	int index = 0;
	for (int y = 60; y + height < page.rows - 40; y += static_cast<int>(height * pitch)) {
		for (int x = 50;;) {
			// The index moves on even when the word turns out not to fit, so that word is dropped
			// and the next line starts with the one after it. The 14 must match the length of the
			// vocabulary.
			const std::string word = vocabulary[index++ % 14];
			int baseLine = 0;
			const cv::Size size = font->getTextSize(word, height, -1, &baseLine);
			if (x + size.width > page.cols - 50) {
				break;
			}
			font->putText(page, word, {x, y + height}, height, cv::Scalar(0, 0, 0), -1, cv::LINE_AA, true);
			// The text stands on y + height, so the box starts size.height above that line and
			// reaches baseLine below it to take in descenders.
			words.push_back({cv::Rect(x, y + height - size.height, size.width, size.height + baseLine)});
			x += size.width + static_cast<int>(height * gap);
		}
	}
	cv::Mat gray;
	cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
	return gray;
}

} // namespace

TEST(WordCentroidParamsTests, DefaultsAndArchive)
{
	const auto params = Create<IWordCentroidDetectorParams>(L"Image.Analysis.WordCentroidDetectorParams");
	EXPECT_EQ(params->GetMethodParameter(), IWordCentroidDetectorParams::MT_MorphoFilters);
	EXPECT_EQ(params->GetTextSizeParameter(), -1);
	EXPECT_THROW(params->GetFeaturePointCount(), LObj::CInternalError);
	EXPECT_THROW(params->SetFeaturePointCount(5), LObj::CInternalError);

	params->SetTextSizeParameter(7);
	EXPECT_EQ(store(*params), archiveOf(L"MorphoFilters"));
	// Starts from 3 so that the 7 expected below can only come from the archive. The lower-case
	// and upper-case names show that method names are matched without regard to case.
	const auto read = wordParams(3);
	load(*read, archiveOf(L"gaussianblur"));
	EXPECT_EQ(read->GetMethodParameter(), IWordCentroidDetectorParams::MT_GaussianBlur);
	EXPECT_EQ(read->GetTextSizeParameter(), 7);
	load(*read, archiveOf(L"MORPHOFILTERS"));
	EXPECT_EQ(read->GetMethodParameter(), IWordCentroidDetectorParams::MT_MorphoFilters);

	// An unknown method name and a version above 0 must each raise their own error. The object
	// keeps its text size of -1 although the bytes carry 7, so a failed read leaves that value
	// alone.
	for (const auto& [bytes, error] :
	     {std::pair{archiveOf(L"Blur"), &LObj::ERR_BAD_ARCHIVE},
	      std::pair{archiveOf(L"GaussianBlur", 1), &LObj::ERR_BAD_ARCHIVE_VERSION}}) {
		const auto untouched = wordParams();
		try {
			load(*untouched, bytes);
			ADD_FAILURE() << "read";
		} catch (const LObj::CCheckError& raised) {
			EXPECT_TRUE(raised.Is(*error));
			EXPECT_EQ(raised.Param(0), L"words.arc");
		}
		EXPECT_EQ(untouched->GetTextSizeParameter(), -1);
	}
	// The value 2 belongs to no method with a name, so there is nothing to write and storing must
	// fail.
	params->SetMethodParameter(static_cast<IWordCentroidDetectorParams::TMethodType>(2));
	ExpectInternalError([&] { store(*params); }, "known");
}

// Kept sizes stay in input order, and both ends of the chosen bin count as inside it. The expected
// average is the sum divided by one less than the count: 20 + 21 + 22 = 63, and 63 / 2 = 31.5. A
// single kept size is its own average, and an empty selection gives 1.
TEST(WordCentroidTests, MostCommonAreaSizes)
{
	struct CCase
	{
		std::vector<int> Counts;
		std::vector<int> Kept;
		double Average;
	};
	const CCase cases[] = {
	    {{20, 21, 22, 40, 60}, {20, 21, 22}, 31.5}, // width 4: bin 0 holds 20 … 24
	    {{40, 20, 24, 60, 21}, {20, 24, 21}, 32.5}, // 24 is counted in bin 1 but lies on bin 0's end
	    {{7, 8}, {7, 8}, 15},                       // range below 10: two bins of width 7
	    {{10, 21}, {10}, 10},                       // 21 passes the last bin and counts in it; one kept
	    {{5, 5, 5, 25, 25, 25, 25}, {25, 25, 25, 25}, 100.0 / 3}, // the fullest bin, not the first
	    {{5, 5, 5, 30, 30, 30, 30}, {}, 1},                       // 30 counts in the last bin, [25, 27]
	    {{}, {}, 1},
	};
	for (const CCase& c : cases) {
		const std::vector<int> kept = SelectMostCommonAreaSizes(c.Counts);
		EXPECT_EQ(kept, c.Kept);
		EXPECT_DOUBLE_EQ(GetAverageAreaSize(kept), c.Average);
	}
}

TEST(WordCentroidTests, CentresOfMassOfConnectedAreas)
{
	cv::Mat gray(12, 40, CV_8U, cv::Scalar(255));
	// One run covering x = 10 to 14 on row 4. Its midpoint is (10 + 15) / 2 = 12 in whole numbers,
	// with the end taken as exclusive.
	gray(cv::Rect(10, 4, 5, 1)) = 0;
	std::vector<CFeaturePoint> centres;
	CollectConnectedAreas(blackAndWhite(gray).Ptr(),
	                      [&](const CConnectedAreaWithCenter& a) { centres.push_back(a.Center()); });
	ASSERT_EQ(centres.size(), 1u);
	EXPECT_EQ(centres[0].Point, CFPoint(12, 4));
	EXPECT_EQ(centres[0].Size, 1);
	EXPECT_EQ(centres[0].Angle, -1);

	// Shapes whose arms meet further down (merged areas) against the strokes' midpoints by brute force.
	cv::Mat shapes(120, 160, CV_8U, cv::Scalar(255));
	// The three strokes are separate until the bar at row 70 joins them, so areas begun apart have
	// to be merged with their sums. The ring splits into two arms below its top and closes again
	// at the bottom.
	for (const int x : {10, 30, 52}) {
		shapes(cv::Rect(x, 10, 4, 60)) = 0;
	}
	shapes(cv::Rect(10, 70, 46, 5)) = 0;
	cv::circle(shapes, {110, 60}, 25, cv::Scalar(0), 3);
	cv::line(shapes, {70, 100}, {150, 115}, cv::Scalar(0), 2);
	cv::Mat labels;
	const int count = cv::connectedComponents(shapes == 0, labels, 8);
	std::map<int, std::pair<double, double>> sums;
	std::map<int, double> weights;
	for (int y = 0; y < shapes.rows; y++) {
		for (int x = 0; x < shapes.cols;) {
			if (shapes.at<uchar>(y, x) != 0) {
				x++;
				continue;
			}
			const int start = x;
			while (x < shapes.cols && shapes.at<uchar>(y, x) == 0) {
				x++;
			}
			// A run is connected in itself, so the label of its first pixel holds for the whole
			// run.
			const int label = labels.at<int>(y, start);
			// The midpoint is cut to a whole number before weighting, as the exact comparison
			// below requires: a stroke over x = 10 to 13 counts as (10 + 14) / 2 = 12, not 11.5.
			sums[label].first += (start + x) / 2 * (x - start);
			sums[label].second += y * (x - start);
			weights[label] += x - start;
		}
	}
	centres.clear();
	CollectConnectedAreas(blackAndWhite(shapes).Ptr(),
	                      [&](const CConnectedAreaWithCenter& a) { centres.push_back(a.Center()); });
	// OpenCV counts the background as label 0, hence one less.
	ASSERT_EQ(static_cast<int>(centres.size()), count - 1);
	for (const CFeaturePoint& centre : centres) {
		bool matched = false;
		for (const auto& [l, sum] : sums) {
			matched |= std::abs(centre.Point.x - sum.first / weights[l]) < 1e-9 &&
			           std::abs(centre.Point.y - sum.second / weights[l]) < 1e-9;
		}
		EXPECT_TRUE(matched) << centre.Point.x << " " << centre.Point.y;
	}
	ExpectInternalError([&] { CollectConnectedAreas(EngineImage(shapes).Ptr(), [](const auto&) {}); },
	                    "IF_BlackAndWhite");
}

TEST(WordCentroidTests, TextSizeAndDetectionContract)
{
	const auto extractor = Create<IFeaturesExtractor>(L"Image.Analysis.WordCentroidFeaturesExtractor");
	// A plain pointer into the object that extractor owns, used to reach GetTextSize, so it is
	// valid only while extractor lives.
	auto* words = dynamic_cast<CWordCentroidFeaturesExtractor*>(extractor.Ptr());
	ASSERT_NE(words, nullptr);
	EXPECT_EQ(words->GetTextSize(), -1);
	const LObj::CPtr<IImage> blank = EngineImage(cv::Mat(200, 300, CV_8U, cv::Scalar(255)));
	LObj::CArray<CFeaturePoint> points;
	ExpectInternalError([&] { extractor->DetectFeaturePoints(wordParams().Ptr(), points); },
	                    "image != nullptr");
	// Given sizes come back even: 7 becomes 8 and 8 stays. With -1 on a page without ink the
	// result is 2.
	for (const auto& [parameter, size] : {std::pair{7, 8}, std::pair{8, 8}, std::pair{-1, 2}}) {
		extractor->SetImage(blank.Ptr(), wordParams(parameter).Ptr());
		EXPECT_EQ(words->GetTextSize(), size) << parameter;
	}
	extractor->DetectFeaturePoints(wordParams().Ptr(), points);
	EXPECT_TRUE(points.IsEmpty());

	const auto sift = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	// Null parameters and parameters of another detector's class fail on the same condition.
	ExpectInternalError([&] { extractor->SetImage(blank.Ptr(), nullptr); }, "words != nullptr");
	ExpectInternalError([&] { extractor->DetectFeaturePoints(sift.Ptr(), points); }, "words != nullptr");
	EXPECT_THROW(extractor->IsBinaryDescriptor(), LObj::CInternalError);
	EXPECT_THROW(extractor->GetScaleNormalizationFactor(), LObj::CInternalError);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	EXPECT_THROW(extractor->ComputeDescriptors(nullptr, points, descriptors), LObj::CInternalError);

	// Two detections append twice; another method value appends nothing.
	cv::Mat dots(100, 100, CV_8U, cv::Scalar(255));
	cv::circle(dots, {30, 30}, 6, cv::Scalar(0), cv::FILLED);
	cv::circle(dots, {70, 60}, 6, cv::Scalar(0), cv::FILLED);
	// The blank page left points empty, so the counts below start from zero.
	extractor->SetImage(EngineImage(dots).Ptr(), wordParams(4).Ptr());
	extractor->DetectFeaturePoints(wordParams().Ptr(), points);
	ASSERT_EQ(points.Size(), 2);
	extractor->DetectFeaturePoints(wordParams().Ptr(), points);
	EXPECT_EQ(points.Size(), 4);
	extractor->DetectFeaturePoints(
	    wordParams(-1, static_cast<IWordCentroidDetectorParams::TMethodType>(5)).Ptr(), points);
	EXPECT_EQ(points.Size(), 4);
}

TEST(WordCentroidTests, SmoothingMethodFindsDarkBlobs)
{
	// Smoothing by twice the text size keeps blobs much larger than it dark: one centroid each, at
	// the blob's centre.
	cv::Mat page(300, 400, CV_8U, cv::Scalar(255));
	// Listed from top to bottom because the loop below pairs points with blobs by index. The odd
	// sides give each blob a centre pixel: 40 + 41 / 2 = 60 is the middle of 40 to 80.
	const std::vector<cv::Rect> blobs = {{40, 40, 41, 41}, {200, 60, 61, 31}, {100, 180, 81, 61}};
	for (const cv::Rect& blob : blobs) {
		page(blob) = 0;
	}
	const auto extractor = Create<IFeaturesExtractor>(L"Image.Analysis.WordCentroidFeaturesExtractor");
	extractor->SetImage(EngineImage(page).Ptr(), wordParams(2).Ptr());
	LObj::CArray<CFeaturePoint> points;
	extractor->DetectFeaturePoints(wordParams(-1, IWordCentroidDetectorParams::MT_GaussianBlur).Ptr(),
	                               points);
	ASSERT_EQ(points.Size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_NEAR(points[i].Point.x, blobs[i].x + blobs[i].width / 2, 1.0);
		EXPECT_NEAR(points[i].Point.y, blobs[i].y + blobs[i].height / 2, 1.0);
	}
}

TEST(WordCentroidTests, RenderedWordsGetOneCentroidEach)
{
	// The closing joins letters of a word but not words a height apart; smoothing by twice the text
	// size spreads ink over about four text sizes, so its words stand four heights apart.
	struct CLayout
	{
		IWordCentroidDetectorParams::TMethodType Method;
		double Gap;
		double Pitch;
	};
	for (const CLayout layout : {CLayout{IWordCentroidDetectorParams::MT_MorphoFilters, 1, 1.8},
	                             CLayout{IWordCentroidDetectorParams::MT_GaussianBlur, 4, 5}}) {
		for (const int height : {18, 26}) {
			const auto method = layout.Method;
			std::vector<CRenderedWord> words;
			const cv::Mat page = renderPage(height, layout.Gap, layout.Pitch, words);
			SCOPED_TRACE(std::to_string(height) + " method " + std::to_string(method));
			const auto extractor =
			    Create<IFeaturesExtractor>(L"Image.Analysis.WordCentroidFeaturesExtractor");
			const LObj::CPtr<IImage> image = EngineImage(page);
			// SetImage gets the default method for both layouts; the layout's own method is passed
			// only to DetectFeaturePoints.
			extractor->SetImage(image.Ptr(), wordParams().Ptr());
			LObj::CArray<CFeaturePoint> points;
			extractor->DetectFeaturePoints(wordParams(-1, method).Ptr(), points);
			int single = 0;
			for (const CRenderedWord& word : words) {
				int inside = 0;
				for (const CFeaturePoint& p : points) {
					inside += word.Box.contains(cv::Point2d(p.Point.x, p.Point.y)) ? 1 : 0;
				}
				single += inside == 1 ? 1 : 0;
			}
			// At least four words in five must hold exactly one point, compared in whole numbers:
			// 50 words need 40. A word split into several points counts as a miss just like one
			// without a point.
			EXPECT_GE(5 * single, 4 * static_cast<int>(words.size())) << single << " of " << words.size();

			// Rotated by 5° and scaled by 0.8: about as many points.
			cv::Mat turned;
			// Turning about the page centre at 0.8 keeps the entire page in the frame: the half
			// width becomes about 377 of 425 and the half height about 468 of 550, so no word is
			// cut off. The uncovered border is filled with white, since black there would count as
			// ink.
			const cv::Mat rotation = cv::getRotationMatrix2D({425, 550}, 5, 0.8);
			cv::warpAffine(page, turned, rotation, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
			               cv::Scalar(255));
			extractor->SetImage(EngineImage(turned).Ptr(), wordParams().Ptr());
			LObj::CArray<CFeaturePoint> turnedPoints;
			extractor->DetectFeaturePoints(wordParams(-1, method).Ptr(), turnedPoints);
			EXPECT_NEAR(turnedPoints.Size(), points.Size(), 0.05 * points.Size());
		}
	}
}
