// Rectifying the text fragments the orientation detector cuts: pieces of the lines of a held-out
// rendered page, grown across the line, each made upright through the image services' perspective
// removal as the detector calls it, against cv::getPerspectiveTransform + cv::warpPerspective on the
// same quadrangles and the same gray page, single-threaded. Both give the same pixels before
// anything is timed.

#include <ImageServicesFacades.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using LObj::CPtr;
using CQuad = std::array<cv::Point2f, 4>;

struct CPage
{
	cv::Mat Gray;
	CPtr<Image::IImage> Image;
	std::vector<CQuad> Quads;
};

float length(const cv::Point2f& a, const cv::Point2f& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

// Every line of the page in pieces of 8 thicknesses, grown by 15 % across at both sides, corners
// on whole pixels as the detector's quadrangles have them.
const CPage& page()
{
	static const CPage result = [] {
		const TextRender::CSample sample =
		    TextRender::CTextRenderer().Render(TextRender::TKind::Page, 100003);
		CPage page;
		cv::cvtColor(sample.Image, page.Gray, cv::COLOR_BGR2GRAY);
		page.Image = TestImages::GrayImage(page.Gray);
		for (const TextRender::CTextLine& line : sample.Lines) {
			const TextRender::CQuad& q = line.Quad;
			const float thickness = (length(q[3], q[0]) + length(q[2], q[1])) / 2;
			const float lineLength = (length(q[0], q[1]) + length(q[3], q[2])) / 2;
			if (thickness < 6 || lineLength < 8 * thickness) {
				continue;
			}
			const float share = 8 * thickness / lineLength;
			// Whole pieces only: a last sliver would be no quadrangle the detector cuts.
			for (float start = 0; start + share <= 1; start += share) {
				const float end = start + share;
				const cv::Point2f top[2] = {q[0] + (q[1] - q[0]) * start, q[0] + (q[1] - q[0]) * end};
				const cv::Point2f bottom[2] = {q[3] + (q[2] - q[3]) * start, q[3] + (q[2] - q[3]) * end};
				CQuad quad = {top[0] + (top[0] - bottom[0]) * 0.15f, top[1] + (top[1] - bottom[1]) * 0.15f,
				              bottom[1] - (top[1] - bottom[1]) * 0.15f,
				              bottom[0] - (top[0] - bottom[0]) * 0.15f};
				for (cv::Point2f& corner : quad) {
					corner = cv::Point2f(std::round(corner.x), std::round(corner.y));
				}
				page.Quads.push_back(quad);
			}
		}
		return page;
	}();
	return result;
}

// The detector's call: both boolean settings on, the four corners, the output sized from them.
std::vector<CPtr<Image::IImage>> ours()
{
	std::vector<CPtr<Image::IImage>> fragments;
	for (const CQuad& quad : page().Quads) {
		const CPtr<Image::IPerspectiveRemovalParams> params =
		    Image::FacadesDetail::CreateByName<Image::IPerspectiveRemovalParams>(
		        L"Image.PerspectiveRemovalParams");
		params->SetReplicateBorder(true);
		params->SetKeepResolution(true);
		for (int i = 0; i < 4; i++) {
			params->SetCorner(i, CFPoint(quad[i].x, quad[i].y));
		}
		fragments.push_back(Image::RemovePerspectiveDistortions(page().Image.Ptr(), params.Ptr(), nullptr));
	}
	return fragments;
}

std::vector<cv::Mat> peer()
{
	std::vector<cv::Mat> fragments;
	for (const CQuad& quad : page().Quads) {
		const int width =
		    static_cast<int>(std::lround((length(quad[0], quad[1]) + length(quad[3], quad[2])) / 2));
		const int height =
		    static_cast<int>(std::lround((length(quad[0], quad[3]) + length(quad[1], quad[2])) / 2));
		const cv::Point2f target[4] = {{0, 0},
		                               {static_cast<float>(width), 0},
		                               {static_cast<float>(width), static_cast<float>(height)},
		                               {0, static_cast<float>(height)}};
		cv::Mat fragment;
		cv::warpPerspective(page().Gray, fragment, cv::getPerspectiveTransform(quad.data(), target),
		                    cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
		fragments.push_back(fragment);
	}
	return fragments;
}

void rectifyOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().data());
	}
}

void rectifyPeer(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().data());
	}
}

void checkSameResult()
{
	const std::vector<CPtr<Image::IImage>> a = ours();
	const std::vector<cv::Mat> b = peer();
	bool same = a.size() == b.size() && !a.empty();
	for (size_t i = 0; same && i < a.size(); i++) {
		same = a[i] != nullptr;
		if (!same) {
			break;
		}
		const cv::Mat fragment = TestImages::MatOf(a[i].Ptr());
		same = fragment.size() == b[i].size() && cv::norm(fragment, b[i], cv::NORM_INF) <= 1;
	}
	if (!same) {
		std::fprintf(stderr, "the two rectifications differ\n");
		std::exit(1);
	}
	std::printf("%zu fragments of one page\n", a.size());
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkSameResult();
	benchmark::RegisterBenchmark("Ours/RectifyFragments", rectifyOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/RectifyFragments", rectifyPeer)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Ours/RectifyFragments", "OpenCV/RectifyFragments"}},
	    "Fragment rectification, ours against OpenCV (goal: at most 1.3)");
}
