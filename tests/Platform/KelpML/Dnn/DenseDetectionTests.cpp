/*
 * Detections are parsed from a flat float array, six values to a row, and the tests fix the
 * defaults, the column order, the rounding of classes and the preconditions of ReadFrom. Rows with
 * a negative class produce no detection, so the output can be shorter than the input.
 */
#include <KelpML/Dnn/DenseDetection.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <vector>

using KelpML::DenseDetection::CObjDet;

TEST(DenseDetectionTests, FreshDetectionHasNoClassAndNoConfidence)
{
	const CObjDet detection;
	EXPECT_EQ(detection.Left, 0);
	EXPECT_EQ(detection.Top, 0);
	EXPECT_EQ(detection.Right, 0);
	EXPECT_EQ(detection.Bottom, 0);
	EXPECT_EQ(detection.Class, -1);
	EXPECT_EQ(detection.Conf, -1);
}

TEST(DenseDetectionTests, RowsAreTopLeftBottomRightClassConfidence)
{
	// The second row's class is negative and skipped; classes round half away from zero.
	const std::vector<float> rows = {0.1f,  0.2f,   0.5f,  0.6f, 1.5f,  0.9f, //
	                                 0.3f,  0.3f,   0.4f,  0.4f, -0.5f, 1.f,  //
	                                 0.25f, 0.125f, 0.75f, 0.5f, 2.49f, 0.25f};
	for (const bool negate : {false, true}) {
		LObj::CArray<CObjDet> detections;
		CObjDet::ReadFrom(rows.data(), static_cast<int>(rows.size()), detections, negate);
		ASSERT_EQ(detections.Size(), 2);
		const double sign = negate ? -1 : 1;
		// Negation applies to Top and Left only; Bottom and Right keep their sign.
		EXPECT_EQ(detections[0].Top, sign * 0.1f);
		EXPECT_EQ(detections[0].Left, sign * 0.2f);
		EXPECT_EQ(detections[0].Bottom, 0.5f);
		EXPECT_EQ(detections[0].Right, 0.6f);
		// 1.5 rounds up to 2, and 2.49 in the last row rounds down to 2.
		EXPECT_EQ(detections[0].Class, 2);
		EXPECT_EQ(detections[0].Conf, 0.9f);
		EXPECT_EQ(detections[1].Left, sign * 0.125);
		EXPECT_EQ(detections[1].Right, 0.5);
		EXPECT_EQ(detections[1].Class, 2);
		EXPECT_EQ(detections[1].Conf, 0.25f);
	}
}

TEST(DenseDetectionTests, ContractViolationsAreInternalErrors)
{
	const std::vector<float> rows(7, 0.f);
	LObj::CArray<CObjDet> detections;
	TestSupport::ExpectInternalError([&] { CObjDet::ReadFrom(rows.data(), 7, detections, false); },
	                                 "count % RowSize");
	// Six values make a valid row, so only the non-empty list can be the reason for the refusal,
	// which must also leave that list as it was.
	detections.Add(CObjDet());
	TestSupport::ExpectInternalError([&] { CObjDet::ReadFrom(rows.data(), 6, detections, false); },
	                                 "detections.IsEmpty()");
	EXPECT_EQ(detections.Size(), 1);
}
