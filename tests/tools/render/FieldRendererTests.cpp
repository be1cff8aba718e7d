// Rendered form fields: the same seed gives the same field, and the masks agree with the scans.

#include <FieldRenderer.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using TextRender::CFieldSample;
using TextRender::CFieldScan;

// Built on first use and shared by the tests of this file. Since the calls go to one object, equal
// results for equal seeds also show that a render leaves nothing behind that alters the next.
const TextRender::CFieldRenderer& renderer()
{
	static const TextRender::CFieldRenderer instance;
	return instance;
}

// Size and type are compared first because cv::norm throws on matrices that differ in either; the
// && stops before it is reached.
bool same(const cv::Mat& first, const cv::Mat& second)
{
	return first.size() == second.size() && first.type() == second.type() &&
	       cv::norm(first, second, cv::NORM_INF) == 0;
}

bool sameScan(const CFieldScan& first, const CFieldScan& second)
{
	return same(first.Image, second.Image) && same(first.StrokeMask, second.StrokeMask) &&
	       same(first.FormMask, second.FormMask);
}

TEST(FieldRenderer, SameSeedSameFieldAndItsFirstFillingsWhateverTheirNumber)
{
	const CFieldSample four = renderer().Render(77, 4);
	const CFieldSample again = renderer().Render(77, 4);
	// Asking for one filling instead of four must not shift the random draws: the template and the
	// first filling stay the same.
	const CFieldSample one = renderer().Render(77, 1);
	ASSERT_EQ(four.Fillings.size(), 4U);
	ASSERT_EQ(one.Fillings.size(), 1U);
	EXPECT_EQ(four.Layout, again.Layout);
	EXPECT_TRUE(sameScan(four.Template, again.Template));
	EXPECT_TRUE(sameScan(four.Template, one.Template));
	for (size_t i = 0; i < four.Fillings.size(); i++) {
		EXPECT_TRUE(sameScan(four.Fillings[i], again.Fillings[i])) << i;
	}
	EXPECT_TRUE(sameScan(four.Fillings[0], one.Fillings[0]));
	// Fillings of one field must differ from each other, or the comparisons above would also pass
	// for a renderer that repeats a single filling.
	EXPECT_FALSE(same(four.Fillings[0].StrokeMask, four.Fillings[1].StrokeMask));
	EXPECT_FALSE(same(renderer().Render(78, 1).Fillings[0].Image, one.Fillings[0].Image));
	EXPECT_THROW(renderer().Render(77, 0), std::invalid_argument);
}

// Mean gray level of the scan where the mask is set.
double meanUnder(const CFieldScan& scan, const cv::Mat& mask)
{
	cv::Mat gray;
	cv::cvtColor(scan.Image, gray, cv::COLOR_BGR2GRAY);
	return cv::mean(gray, mask)[0];
}

TEST(FieldRenderer, MasksMarkTheInkOfEveryScan)
{
	// Counts the fillings with any stroke, out of 24 seeds times 4 fillings, or 96; the limit at
	// the end therefore leaves room for 8 blank ones.
	int filled = 0;
	for (uint64_t seed = 1; seed <= 24; seed++) {
		SCOPED_TRACE(seed);
		const CFieldSample sample = renderer().Render(seed, 4);
		EXPECT_TRUE(sample.Layout == "box" || sample.Layout == "comb" || sample.Layout == "line");
		const cv::Size size = sample.Template.Image.size();
		EXPECT_GE(size.height, 28);
		EXPECT_LE(size.height, 110);
		// The template is the empty form: it has printed lines but no writing.
		EXPECT_EQ(cv::countNonZero(sample.Template.StrokeMask), 0);
		ASSERT_GT(cv::countNonZero(sample.Template.FormMask), 0);
		for (const CFieldScan& scan : sample.Fillings) {
			ASSERT_EQ(scan.Image.size(), size);
			ASSERT_EQ(scan.Image.type(), CV_8UC3);
			ASSERT_EQ(scan.StrokeMask.size(), size);
			ASSERT_EQ(scan.FormMask.size(), size);
			ASSERT_GT(cv::countNonZero(scan.FormMask), 0);
			// Paper is what neither mask marks; its mean is the reference for both kinds of ink.
			const cv::Mat paper = (scan.StrokeMask == 0) & (scan.FormMask == 0);
			// Form pixels crossed by a stroke are left out, so that dark writing cannot make a
			// faint form line pass.
			EXPECT_LT(meanUnder(scan, scan.FormMask & (scan.StrokeMask == 0)), meanUnder(scan, paper) - 15);
			// A blank filling is skipped because cv::mean gives 0 under an empty mask, which would
			// pass as very dark ink. Otherwise, with paper at 230, the strokes must average below
			// 205.
			if (cv::countNonZero(scan.StrokeMask) > 0) {
				filled++;
				EXPECT_LT(meanUnder(scan, scan.StrokeMask), meanUnder(scan, paper) - 25);
			}
		}
	}
	// Nearly every filling writes something.
	EXPECT_GE(filled, 88);
}

} // namespace
