// Logos and photographed pages: the truth's quadrangles are where the logo or page lies (the image
// warped back through them matches the flat drawing), logos of a page are different, inside the image
// and apart, and a seed renders the same image.

#include <TemplateRenderer.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using TextRender::CQuad;
using TextRender::CTemplateRenderer;

// The normalised correlation of the flat image with the region of `image` inside the quadrangle,
// warped back to the flat image's size.
double correlationThrough(const cv::Mat& image, const CQuad& quad, const cv::Mat& flat)
{
	const float w = static_cast<float>(flat.cols);
	const float h = static_cast<float>(flat.rows);
	const std::vector<cv::Point2f> corners(quad.begin(), quad.end());
	const cv::Mat homography =
	    cv::getPerspectiveTransform(corners, std::vector<cv::Point2f>{{0, 0}, {w, 0}, {w, h}, {0, h}});
	cv::Mat back;
	cv::warpPerspective(image, back, homography, flat.size());
	cv::Mat a;
	cv::Mat b;
	cv::cvtColor(back, a, cv::COLOR_BGR2GRAY);
	cv::cvtColor(flat, b, cv::COLOR_BGR2GRAY);
	cv::GaussianBlur(a, a, cv::Size(), 2);
	cv::GaussianBlur(b, b, cv::Size(), 2);
	cv::Mat score;
	cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
	return score.at<float>(0, 0);
}

TEST(TemplateRendererTests, PhotographedLogoLiesInItsQuadrangle)
{
	const CTemplateRenderer renderer;
	for (int logo = 0; logo < TextRender::LogoCount; logo++) {
		const TextRender::CTemplateSample sample = renderer.PhotographLogo(logo, 100 + logo);
		ASSERT_EQ(sample.Logos.size(), 1u);
		EXPECT_EQ(sample.Logos[0].Logo, logo);
		const cv::Mat flat = renderer.DrawLogo(logo, 200);
		EXPECT_GT(correlationThrough(sample.Image, sample.Logos[0].Quad, flat), 0.6) << "logo " << logo;
		// Another logo does not match there: the logos differ.
		const cv::Mat other = renderer.DrawLogo((logo + 1) % TextRender::LogoCount, 200);
		cv::Mat resized;
		cv::resize(other, resized, flat.size());
		EXPECT_LT(correlationThrough(sample.Image, sample.Logos[0].Quad, resized), 0.5) << "logo " << logo;
	}
	// Upright: square on, the quadrangle a rectangle of the logo's proportions.
	const TextRender::CTemplateSample upright = renderer.PhotographLogo(2, 7, true);
	const CQuad& quad = upright.Logos.at(0).Quad;
	EXPECT_EQ(quad[0].y, quad[1].y);
	EXPECT_EQ(quad[1].x, quad[2].x);
	EXPECT_EQ(quad[2].y, quad[3].y);
	EXPECT_EQ(quad[3].x, quad[0].x);
	EXPECT_GT(correlationThrough(upright.Image, quad, renderer.DrawLogo(2, 200)), 0.6);
	EXPECT_THROW(renderer.DrawLogo(TextRender::LogoCount, 100), std::invalid_argument);
}

TEST(TemplateRendererTests, LogoPagesHoldDifferentLogosApart)
{
	const CTemplateRenderer renderer;
	std::set<size_t> counts;
	for (uint64_t seed = 0; seed < 10; seed++) {
		const TextRender::CTemplateSample sample = renderer.LogoPage(seed);
		counts.insert(sample.Logos.size());
		std::set<int> numbers;
		cv::Mat covered = cv::Mat::zeros(sample.Image.size(), CV_8UC1);
		for (const TextRender::CPlacedLogo& logo : sample.Logos) {
			EXPECT_TRUE(numbers.insert(logo.Logo).second) << "seed " << seed;
			std::vector<cv::Point> polygon;
			for (const cv::Point2f& corner : logo.Quad) {
				EXPECT_TRUE(cv::Rect2f(0, 0, sample.Image.cols, sample.Image.rows).contains(corner));
				polygon.emplace_back(cv::Point(corner));
			}
			cv::Mat one = cv::Mat::zeros(sample.Image.size(), CV_8UC1);
			cv::fillConvexPoly(one, polygon, cv::Scalar(1));
			covered += one;
			const double width = cv::norm(logo.Quad[1] - logo.Quad[0]);
			EXPECT_GT(width, 160 * 0.5 * 0.9);
			EXPECT_LT(width, 160 * 2 * 1.1);
			const cv::Mat flat = renderer.DrawLogo(logo.Logo, 200);
			EXPECT_GT(correlationThrough(sample.Image, logo.Quad, flat), 0.5) << "seed " << seed;
		}
		double most = 0;
		cv::minMaxLoc(covered, nullptr, &most);
		EXPECT_LE(most, 1) << "logos overlap on seed " << seed;
	}
	EXPECT_EQ(counts, (std::set<size_t>{0, 1, 2, 3}));
}

TEST(TemplateRendererTests, PhotographedPageLiesInsideItsCorners)
{
	const CTemplateRenderer renderer;
	cv::Mat page(700, 500, CV_8UC3, cv::Scalar(245, 245, 245));
	for (int line = 0; line < 20; line++) {
		cv::rectangle(page, cv::Rect(30 + (line * 37) % 90, 30 + line * 32, 200 + (line * 53) % 220, 12),
		              cv::Scalar(30, 30, 30), cv::FILLED);
	}
	for (uint64_t seed = 0; seed < 4; seed++) {
		const TextRender::CTemplateSample sample = renderer.PhotographPage(page, seed);
		EXPECT_EQ(sample.Image.size(), cv::Size(900, 1200));
		EXPECT_GT(correlationThrough(sample.Image, sample.Page, page), 0.6) << "seed " << seed;
		EXPECT_EQ(cv::norm(renderer.PhotographPage(page, seed).Image, sample.Image, cv::NORM_INF), 0);
	}
}

} // namespace
