/*
 * Holds the SIFT, ORB, AKAZE and KAZE extractors to the results of direct OpenCV calls on the same
 * pixels. The fixture draws one picture and copies it into an engine image; extract then sets the
 * image, detects and describes, in that order. ComputeDescriptors may drop or correct the points
 * it is given, so points and descriptors are compared as they stand after that call, and raw
 * detections are taken separately where the two can differ. Further tests cover points from
 * another extractor, images without features, refused arguments and the caller's floating-point
 * mode.
 */
#include "FeatureTestImages.h"

#include <Image/FeaturesExtractor.h>
#include <OpenCVWrapper.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Image;
using FeatureTests::AsHelperReceives;
using FeatureTests::Create;
using FeatureTests::EngineImage;

namespace {

// Corners, blobs and text on white.
cv::Mat picture()
{
	cv::Mat image(300, 400, CV_8U, cv::Scalar(255));
	for (int y = 20; y < 150; y += 30) {
		for (int x = 20; x < 200; x += 30) {
			// Paints every other square: at (20, 20) the quotient is 1 and the square stays white,
			// at (50, 20) it is 2 and the square turns black.
			if (((x + y) / 30) % 2 == 0) {
				cv::rectangle(image, cv::Rect(x, y, 30, 30), cv::Scalar(0), cv::FILLED);
			}
		}
	}
	cv::circle(image, {290, 70}, 35, cv::Scalar(60), cv::FILLED);
	cv::circle(image, {350, 150}, 15, cv::Scalar(20), cv::FILLED);
	cv::putText(image, "Points 64", {30, 240}, cv::FONT_HERSHEY_SIMPLEX, 1.3, cv::Scalar(30), 3);
	return image;
}

struct CExtraction
{
	LObj::CArray<CFeaturePoint> Points;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> Descriptors;
};

// The parameters of SetImage and of detection are separate, because AKAZE takes its descriptor
// type with the image while SIFT and ORB need theirs for detection. The points returned are those
// left after description, index for index with the descriptors.
CExtraction extract(IFeaturesExtractor& extractor, const IImage* image, const IFeaturesDetectorParams* params,
                    const LObj::IObject* setImageParams = nullptr)
{
	CExtraction result;
	extractor.SetImage(image, setImageParams);
	extractor.DetectFeaturePoints(params, result.Points);
	extractor.ComputeDescriptors(nullptr, result.Points, result.Descriptors);
	return result;
}

void expectSameDetection(const LObj::CArray<CFeaturePoint>& ours, const std::vector<cv::KeyPoint>& theirs)
{
	// More than 20 points are required, so that two empty or nearly empty results cannot pass as
	// equal. The angle is not compared here; the AKAZE test checks it separately, since the units
	// differ.
	ASSERT_GT(theirs.size(), 20u);
	ASSERT_EQ(ours.Size(), static_cast<int>(theirs.size()));
	for (int i = 0; i < ours.Size(); i++) {
		EXPECT_EQ(ours[i].Point, CFPoint(theirs[i].pt.x, theirs[i].pt.y));
		EXPECT_EQ(ours[i].Size, theirs[i].size);
		EXPECT_EQ(ours[i].Score, theirs[i].response);
		EXPECT_EQ(ours[i].Octave, theirs[i].octave);
	}
}

void expectSameBinary(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& ours, const cv::Mat& theirs,
                      bool reversedBits)
{
	ASSERT_EQ(ours.Size(), theirs.rows);
	for (int i = 0; i < theirs.rows; i++) {
		const CDescriptorBytes& bytes = ours[i]->GetBinaryDescriptorData();
		for (int b = 0; b < theirs.cols; b++) {
			unsigned char expected = theirs.at<uchar>(i, b);
			if (reversedBits) {
				unsigned char reversed = 0;
				for (int bit = 0; bit < 8; bit++) {
					// Mirrors the byte, moving bit 0 to bit 7 and so on: 0x06 becomes 0x60.
					reversed |= static_cast<unsigned char>(((expected >> bit) & 1) << (7 - bit));
				}
				expected = reversed;
			}
			ASSERT_EQ(bytes[b], expected) << i << " " << b;
		}
	}
}

void expectSameFloats(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& ours, const cv::Mat& theirs,
                      bool unitScaled)
{
	ASSERT_EQ(ours.Size(), theirs.rows);
	for (int i = 0; i < theirs.rows; i++) {
		// Engine descriptors may be scaled to length 1 where OpenCV's are not. Dividing by the
		// row's Euclidean norm makes them comparable: a row (3, 4) has the norm 5 and becomes
		// (0.6, 0.8).
		const double length = unitScaled ? cv::norm(theirs.row(i)) : 1;
		const CDescriptorFloats& values = ours[i]->GetDescriptorData();
		ASSERT_EQ(values.Size(), theirs.cols);
		for (int j = 0; j < theirs.cols; j++) {
			ASSERT_NEAR(values[j], theirs.at<float>(i, j) / length, 1e-6) << i << " " << j;
		}
	}
}

class HelperExtractorsTest : public testing::Test
{
protected:
	cv::Mat pixels = picture();
	// Initialised from pixels, so it must stay declared after it: members are initialised in the
	// order of declaration.
	LObj::CPtr<IImage> image = EngineImage(pixels);
};

} // namespace

TEST_F(HelperExtractorsTest, RegisteredExtractorsDescribeTheirDescriptors)
{
	struct CCase
	{
		const wchar_t* Name;
		bool Binary;
		int Size;
		double Factor;
	};
	// Size counts floats for the float descriptors but bits for the binary ones: ORB's 256 bits
	// fill 32 bytes, and AKAZE's 486 bits need 61.
	const CCase cases[] = {{L"Image.Analysis.SIFTFeaturesExtractor", false, 128, 10.60660171508789},
	                       {L"Image.Analysis.ORBFeaturesExtractor", true, 256, 1},
	                       {L"Image.Analysis.AKAZEFeaturesExtractor", true, 486, 12},
	                       {L"Image.Analysis.KAZEFeaturesExtractor", false, 64, 12}};
	for (const CCase& c : cases) {
		const auto extractor = Create<IFeaturesExtractor>(c.Name);
		ASSERT_NE(extractor, nullptr);
		EXPECT_EQ(extractor->IsBinaryDescriptor(), c.Binary);
		EXPECT_EQ(extractor->GetDescriptorSize(), c.Size);
		EXPECT_EQ(extractor->GetScaleNormalizationFactor(), c.Factor);
	}
	// The factor is this product rounded to float, so it differs from the double product from
	// about the ninth decimal on. Code that recomputes it in double would not get the identical
	// value.
	EXPECT_NE(
	    Create<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor")->GetScaleNormalizationFactor(),
	    7.5 * std::sqrt(2.0));
	const auto akaze = Create<IFeaturesExtractor>(L"Image.Analysis.AKAZEFeaturesExtractor");
	const auto floats = Create<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
	floats->SetDescriptorType(ADT_Float);
	// The descriptor type takes effect through SetImage. The same extractor object then changes
	// from 486 bits to 64 floats.
	akaze->SetImage(image.Ptr(), floats.Ptr());
	EXPECT_FALSE(akaze->IsBinaryDescriptor());
	EXPECT_EQ(akaze->GetDescriptorSize(), 64);
	EXPECT_EQ(akaze->GetScaleNormalizationFactor(), 12);
}

TEST_F(HelperExtractorsTest, SiftAndOrbEqualOpenCv)
{
	const auto sift = Create<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
	const auto siftParams = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	CExtraction ours = extract(*sift, image.Ptr(), siftParams.Ptr());
	std::vector<cv::KeyPoint> theirs;
	cv::SIFT::create(2000, 3, 0.04, 10, 1.6)->detect(pixels, theirs);
	// Detection is run again because extract has already passed its points through
	// ComputeDescriptors, which may have changed them.
	LObj::CArray<CFeaturePoint> detected;
	sift->DetectFeaturePoints(siftParams.Ptr(), detected);
	expectSameDetection(detected, theirs);
	std::vector<cv::KeyPoint> received = AsHelperReceives(detected);
	cv::Mat descriptors;
	cv::SIFT::create()->compute(pixels, received, descriptors);
	expectSameFloats(ours.Descriptors, descriptors, true);
	EXPECT_EQ(ours.Points.Size(), ours.Descriptors.Size());

	const auto orb = Create<IFeaturesExtractor>(L"Image.Analysis.ORBFeaturesExtractor");
	const auto orbParams = Create<IFeaturesDetectorParams>(L"Image.Analysis.ORBDetectorParams");
	ours = extract(*orb, image.Ptr(), orbParams.Ptr());
	cv::ORB::create(1000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE)->detect(pixels, theirs);
	// The array still holds the SIFT points. The equal counts checked next show that detection
	// replaces the contents instead of appending.
	orb->DetectFeaturePoints(orbParams.Ptr(), detected);
	expectSameDetection(detected, theirs);
	received = AsHelperReceives(detected);
	cv::ORB::create()->compute(pixels, received, descriptors);
	expectSameBinary(ours.Descriptors, descriptors, false);
	// OpenCV's compute removes key points it cannot describe, such as those too near the border
	// for ORB. The engine's array must shrink to the same survivors, in the same order, or points
	// and descriptors would no longer match by index.
	ASSERT_EQ(ours.Points.Size(), static_cast<int>(received.size()));
	for (int i = 0; i < ours.Points.Size(); i++) {
		EXPECT_EQ(ours.Points[i].Point, CFPoint(received[i].pt.x, received[i].pt.y));
	}
	// Detection needs parameters of the extractor's own type, and null is refused as well.
	// ComputeDescriptors accepts null, as extract relies on, but refuses parameters of a different
	// type.
	EXPECT_THROW(orb->DetectFeaturePoints(nullptr, detected), LObj::CInternalError);
	EXPECT_THROW(orb->DetectFeaturePoints(siftParams.Ptr(), detected), LObj::CInternalError);
	EXPECT_THROW(sift->DetectFeaturePoints(orbParams.Ptr(), detected), LObj::CInternalError);
	EXPECT_THROW(orb->ComputeDescriptors(siftParams.Ptr(), detected, ours.Descriptors), LObj::CInternalError);

	// ORB describes points that SIFT found.
	sift->DetectFeaturePoints(siftParams.Ptr(), detected);
	orb->ComputeDescriptors(nullptr, detected, ours.Descriptors);
	EXPECT_GT(ours.Descriptors.Size(), 0);
	EXPECT_EQ(detected.Size(), ours.Descriptors.Size());
}

TEST_F(HelperExtractorsTest, AkazeAndKazeEqualOpenCv)
{
	for (const bool binary : {true, false}) {
		SCOPED_TRACE(binary);
		const auto akaze = Create<IFeaturesExtractor>(L"Image.Analysis.AKAZEFeaturesExtractor");
		const auto params = Create<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
		params->SetDescriptorType(binary ? ADT_Binary : ADT_Float);
		const CExtraction ours = extract(*akaze, image.Ptr(), nullptr, params.Ptr());
		const auto direct =
		    cv::AKAZE::create(binary ? cv::AKAZE::DESCRIPTOR_MLDB : cv::AKAZE::DESCRIPTOR_KAZE, 0, 3, 0.001f);
		std::vector<cv::KeyPoint> theirs;
		direct->detect(pixels, theirs);
		cv::Mat descriptors;
		direct->compute(pixels, theirs, descriptors);
		expectSameDetection(ours.Points, theirs);
		for (int i = 0; i < ours.Points.Size(); i++) {
			EXPECT_EQ(ours.Points[i].Id, AkazePointIdTag + i);
			// OpenCV gives angles in degrees and the engine's points hold radians, so 90 becomes
			// about 1.5708.
			EXPECT_NEAR(ours.Points[i].Angle, theirs[i].angle * M_PI / 180, 1e-5);
		}
		if (binary) {
			// AKAZE's bits are stored in the opposite order within each byte from OpenCV's,
			// whereas ORB's are kept as they are.
			expectSameBinary(ours.Descriptors, descriptors, true);
			EXPECT_EQ(ours.Descriptors[0]->GetBinaryDescriptorBitSize(), 486);
		} else {
			expectSameFloats(ours.Descriptors, descriptors, false);
		}
	}
	const auto kaze = Create<IFeaturesExtractor>(L"Image.Analysis.KAZEFeaturesExtractor");
	const CExtraction ours = extract(*kaze, image.Ptr(), nullptr);
	const auto direct = cv::KAZE::create(false, false, 0.001f);
	std::vector<cv::KeyPoint> theirs;
	cv::Mat descriptors;
	direct->detect(pixels, theirs);
	direct->compute(pixels, theirs, descriptors);
	expectSameDetection(ours.Points, theirs);
	expectSameFloats(ours.Descriptors, descriptors, false);
	EXPECT_EQ(ours.Points[3].Id, KazePointIdTag + 3);
}

TEST_F(HelperExtractorsTest, AkazeDescribesOnlyItsOwnPoints)
{
	std::vector<std::string> traces;
	const LObj::TTraceSink previous = LObj::SetTraceSink(
	    [&](const LObj::CUnicodeString& line) { traces.push_back(LObj::Utf8FromUnicode(line)); });
	const auto akaze = Create<IFeaturesExtractor>(L"Image.Analysis.AKAZEFeaturesExtractor");
	const auto kaze = Create<IFeaturesExtractor>(L"Image.Analysis.KAZEFeaturesExtractor");
	kaze->SetImage(image.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> kazePoints;
	kaze->DetectFeaturePoints(nullptr, kazePoints);
	akaze->SetImage(image.Ptr(), nullptr);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	// Taken before the call, because ComputeDescriptors removes the points it skips and leaves
	// this array empty.
	const int kazeCount = kazePoints.Size();
	akaze->ComputeDescriptors(nullptr, kazePoints, descriptors);
	EXPECT_TRUE(kazePoints.IsEmpty());
	EXPECT_TRUE(descriptors.IsEmpty());
	// One warning covers the whole call and gives the number of points skipped, however many there
	// were.
	ASSERT_EQ(traces.size(), 1u);
	EXPECT_EQ(traces[0], "CAKAZEFeaturesExtractor::ComputeDescriptors, WARNING: " +
	                         std::to_string(kazeCount) + " points skipped\n");

	LObj::CArray<CFeaturePoint> points;
	akaze->DetectFeaturePoints(nullptr, points);
	const CFPoint helperPosition = points[1].Point;
	LObj::CArray<CFeaturePoint> moved;
	moved.Add(points[0]);
	moved.Add(points[1]);
	// A shift of 0.02 is too far from the detected position and the point is dropped, while 0.005
	// is still accepted. The tolerance lies between the two.
	moved[0].Point.x += 0.02;
	moved[1].Point.x += 0.005;
	traces.clear();
	akaze->ComputeDescriptors(nullptr, moved, descriptors);
	ASSERT_EQ(moved.Size(), 1);
	// The accepted point gets its detected position back, so the shift of 0.005 is gone. It also
	// keeps its Id with index 1, although it now stands first in the array.
	EXPECT_EQ(moved[0].Point, helperPosition);
	EXPECT_EQ(moved[0].Id, AkazePointIdTag + 1);
	EXPECT_EQ(traces.size(), 1u);
	LObj::SetTraceSink(previous);
}

TEST_F(HelperExtractorsTest, UniformImageGivesNothing)
{
	const LObj::CPtr<IImage> uniform = EngineImage(cv::Mat(100, 120, CV_8U, cv::Scalar(128)));
	const auto siftParams = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	const auto orbParams = Create<IFeaturesDetectorParams>(L"Image.Analysis.ORBDetectorParams");
	// SIFT and ORB need their own parameters to detect, while AKAZE and KAZE take null. The casts
	// give the null entries the same pair type as the others, without which the braced list would
	// not compile.
	for (const auto& [name, params] :
	     {std::pair{L"Image.Analysis.SIFTFeaturesExtractor", siftParams.Ptr()},
	      std::pair{L"Image.Analysis.ORBFeaturesExtractor", orbParams.Ptr()},
	      std::pair{L"Image.Analysis.AKAZEFeaturesExtractor", static_cast<IFeaturesDetectorParams*>(nullptr)},
	      std::pair{L"Image.Analysis.KAZEFeaturesExtractor",
	                static_cast<IFeaturesDetectorParams*>(nullptr)}}) {
		const auto extractor = Create<IFeaturesExtractor>(name);
		const CExtraction result = extract(*extractor, uniform.Ptr(), params);
		EXPECT_TRUE(result.Points.IsEmpty());
		EXPECT_TRUE(result.Descriptors.IsEmpty());
	}
}

TEST_F(HelperExtractorsTest, ContractViolationsAndImageFormats)
{
	// The index occupies the low 24 bits, below the tag: the largest index, 0xFFFFFF, still leaves
	// the tag readable. One more, 0x1000000, would reach into the tag's bits, so it is refused.
	EXPECT_EQ(ComposeFeaturePointId(AkazePointIdTag, 0xFFFFFF), 0x2FFFFFF);
	EXPECT_THROW(ComposeFeaturePointId(AkazePointIdTag, 0x1000000), LObj::CInternalError);

	const auto akaze = Create<IFeaturesExtractor>(L"Image.Analysis.AKAZEFeaturesExtractor");
	const auto invalid = Create<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
	invalid->SetDescriptorType(static_cast<TAKAZEDescriptorType>(2));
	// An unknown descriptor type is refused as soon as the image is set, before any detection.
	EXPECT_THROW(akaze->SetImage(image.Ptr(), invalid.Ptr()), LObj::CInternalError);

	// A colour image is converted, not refused; KAZE takes parameters of another type as none.
	const auto services = Create<IImageServices>(L"Image.ImageServices");
	const LObj::CPtr<IImage> colour = services->CreateColorImage(64, 48, 300, 4);
	const auto kaze = Create<IFeaturesExtractor>(L"Image.Analysis.KAZEFeaturesExtractor");
	const auto sift = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	EXPECT_NO_THROW(kaze->SetImage(colour.Ptr(), sift.Ptr()));
	const auto orb = Create<IFeaturesExtractor>(L"Image.Analysis.ORBFeaturesExtractor");
	orb->SetImage(colour.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> points;
	EXPECT_NO_THROW(orb->DetectFeaturePoints(
	    Create<IFeaturesDetectorParams>(L"Image.Analysis.ORBDetectorParams").Ptr(), points));
}

TEST_F(HelperExtractorsTest, CallersFloatingPointModeSurvives)
{
	const auto siftParams = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	for (const wchar_t* name :
	     {L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.AKAZEFeaturesExtractor",
	      L"Image.Analysis.KAZEFeaturesExtractor"}) {
		const auto extractor = Create<IFeaturesExtractor>(name);
		extractor->SetImage(image.Ptr(), nullptr);
		std::fenv_t saved;
		std::fegetenv(&saved);
		std::fesetround(FE_TOWARDZERO);
		// From here a division by zero in this thread traps instead of yielding infinity. The
		// extractors must therefore switch to a mode of their own around such work and put the
		// caller's back, on detection and on description alike.
		feenableexcept(FE_DIVBYZERO);
		LObj::CArray<CFeaturePoint> points;
		LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
		// AKAZE and KAZE get the SIFT parameters too, and detection with them must go through.
		// SIFT is the one that needs them.
		extractor->DetectFeaturePoints(siftParams.Ptr(), points);
		const int roundingAfterDetection = std::fegetround();
		const int enabledAfterDetection = fegetexcept();
		extractor->ComputeDescriptors(nullptr, points, descriptors);
		const int rounding = std::fegetround();
		const int enabled = fegetexcept();
		// The ordinary mode is restored before the checks, so the mode has to be read into locals
		// first. The test framework then runs without the trap and the changed rounding.
		std::fesetenv(&saved);
		EXPECT_EQ(roundingAfterDetection, FE_TOWARDZERO);
		EXPECT_EQ(enabledAfterDetection, FE_DIVBYZERO);
		EXPECT_EQ(rounding, FE_TOWARDZERO);
		EXPECT_EQ(enabled, FE_DIVBYZERO);
		// Shows that points were really detected and described, so the mode was not preserved
		// merely because nothing ran.
		EXPECT_GT(descriptors.Size(), 0);
	}
}
