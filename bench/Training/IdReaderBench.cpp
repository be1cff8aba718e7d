// The shipped card model of the layout Estoria read by "Image.Analysis.IDReader" (ProcessImage, the
// model's own crop) against a template road on the same 50 held-out photographs (`render --kind
// idcard --layout 0`, the held-out photographs): OpenCV's ORB (3000 points) on the photograph, matched
// by cv::BFMatcher with the ratio test against a reference face of the layout, cv::findHomography
// (RANSAC) from the face onto the photograph, and the layout's mean field lines mapped through it.
// The reference face and the mean lines come from 50 training photographs cut out by their true
// corners. Both roads' field recall (IoU >= 0.5, tools/train/FieldLineMatches.h) is printed first.

#include <CommandLine.h>
#include <FieldLineMatches.h>
#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <Image/IDReader.h>
#include <LObj/Registry.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using FieldLineMatches::CLine;
using LObj::CPtr;

constexpr int PhotographCount = 50;
constexpr uint64_t HeldOutSeed = 6000000;
constexpr uint64_t TrainingSeed = 3000000;
// The reference face, as wide as a card photographed to be read.
const cv::Size faceSize(640, 404);

std::vector<cv::Point2f> cardCorners(const TextRender::CSample& sample)
{
	return std::vector<cv::Point2f>(sample.Pages[0].begin(), sample.Pages[0].end());
}

const std::vector<cv::Point2f>& faceCorners()
{
	static const std::vector<cv::Point2f> corners = {
	    {0, 0},
	    {static_cast<float>(faceSize.width), 0},
	    {static_cast<float>(faceSize.width), static_cast<float>(faceSize.height)},
	    {0, static_cast<float>(faceSize.height)}};
	return corners;
}

struct CPhotograph
{
	cv::Mat Gray;
	std::vector<CLine> Marked;
	CPtr<Image::IImage> Host;
};

const std::vector<CPhotograph>& photographs()
{
	static const std::vector<CPhotograph> all = [] {
		const TextRender::CTextRenderer renderer(TextRender::ListedFiles(HELD_OUT_PHOTOGRAPHS));
		std::vector<CPhotograph> made;
		for (int i = 0; i < PhotographCount; i++) {
			const TextRender::CSample sample = renderer.Render(TextRender::TKind::IdCard, HeldOutSeed + i, 0);
			CPhotograph photograph{
			    {}, FieldLineMatches::MarkedLines(sample), TestImages::ColorImage(sample.Image)};
			cv::cvtColor(sample.Image, photograph.Gray, cv::COLOR_BGR2GRAY);
			made.push_back(photograph);
		}
		return made;
	}();
	return all;
}

// The template road's data: a reference face, its ORB points and the mean field lines on it.
struct CTemplate
{
	cv::Ptr<cv::ORB> Orb = cv::ORB::create(3000);
	std::vector<cv::KeyPoint> Points;
	cv::Mat Descriptors;
	std::vector<CLine> Lines;
};

const CTemplate& layoutTemplate()
{
	static const CTemplate made = [] {
		CTemplate result;
		const TextRender::CTextRenderer renderer(TextRender::ListedFiles(TRAINING_PHOTOGRAPHS));
		// The mean of each line (by field and line index) over the training cards, on the face.
		std::map<std::pair<std::string, int>, std::vector<cv::Point2f>> sums;
		std::map<std::pair<std::string, int>, int> counts;
		std::vector<std::pair<std::string, int>> order;
		for (int i = 0; i < PhotographCount; i++) {
			const TextRender::CSample sample =
			    renderer.Render(TextRender::TKind::IdCard, TrainingSeed + i, 0);
			const cv::Matx33d toFace = cv::getPerspectiveTransform(cardCorners(sample), faceCorners());
			if (i == 0) {
				cv::Mat face;
				cv::warpPerspective(sample.Image, face, toFace, faceSize, cv::INTER_AREA);
				cv::cvtColor(face, face, cv::COLOR_BGR2GRAY);
				result.Orb->detectAndCompute(face, cv::noArray(), result.Points, result.Descriptors);
			}
			std::map<std::string, int> lineOfField;
			for (const CLine& line : FieldLineMatches::MarkedLines(sample)) {
				const std::pair<std::string, int> key(line.Name, lineOfField[line.Name]++);
				std::vector<cv::Point2f> onFace;
				cv::perspectiveTransform(line.Quadrangle, onFace, toFace);
				std::vector<cv::Point2f>& sum = sums[key];
				if (sum.empty()) {
					sum.assign(4, cv::Point2f(0, 0));
					order.push_back(key);
				}
				for (int c = 0; c < 4; c++) {
					sum[c] += onFace[c];
				}
				counts[key]++;
			}
		}
		for (const auto& key : order) {
			CLine line{key.first, sums[key]};
			for (cv::Point2f& corner : line.Quadrangle) {
				corner *= 1.0f / static_cast<float>(counts[key]);
			}
			result.Lines.push_back(line);
		}
		return result;
	}();
	return made;
}

// The template road on one photograph: no lines when no homography is found.
std::vector<CLine> templateLines(const cv::Mat& gray)
{
	const CTemplate& layout = layoutTemplate();
	static const cv::Ptr<cv::ORB> orb = cv::ORB::create(3000);
	std::vector<cv::KeyPoint> points;
	cv::Mat descriptors;
	orb->detectAndCompute(gray, cv::noArray(), points, descriptors);
	if (descriptors.empty()) {
		return {};
	}
	const cv::BFMatcher matcher(cv::NORM_HAMMING);
	std::vector<std::vector<cv::DMatch>> candidates;
	matcher.knnMatch(layout.Descriptors, descriptors, candidates, 2);
	std::vector<cv::Point2f> from;
	std::vector<cv::Point2f> to;
	for (const std::vector<cv::DMatch>& pair : candidates) {
		if (pair.size() == 2 && pair[0].distance < 0.75f * pair[1].distance) {
			from.push_back(layout.Points[static_cast<size_t>(pair[0].queryIdx)].pt);
			to.push_back(points[static_cast<size_t>(pair[0].trainIdx)].pt);
		}
	}
	if (from.size() < 4) {
		return {};
	}
	const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 5.0);
	if (homography.empty()) {
		return {};
	}
	std::vector<CLine> lines;
	for (const CLine& line : layout.Lines) {
		CLine mapped{line.Name, {}};
		cv::perspectiveTransform(line.Quadrangle, mapped.Quadrangle, homography);
		lines.push_back(mapped);
	}
	return lines;
}

Image::IIDReader& reader()
{
	static const CPtr<Image::IIDReader> made = [] {
		ModelPackage::UsePatterns();
		const auto created =
		    LObj::CastOrFail<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
		created->Initialize(L"Estoria");
		return created;
	}();
	return *made;
}

std::string recallOfBoth()
{
	int marked = 0;
	int ours = 0;
	int peer = 0;
	int oursRead = 0;
	int peerRead = 0;
	for (const CPhotograph& photograph : photographs()) {
		const std::vector<CLine> read =
		    FieldLineMatches::ReadLines(reader().ProcessImage(photograph.Host.Ptr()).Ptr());
		const std::vector<CLine> matched = templateLines(photograph.Gray);
		marked += static_cast<int>(photograph.Marked.size());
		ours += FieldLineMatches::ReadCount(photograph.Marked, read);
		peer += FieldLineMatches::ReadCount(photograph.Marked, matched);
		oursRead += !read.empty();
		peerRead += !matched.empty();
	}
	std::printf("field recall on %d held-out photographs: reader %.3f (%d/%d), template road %.3f (%d/%d); "
	            "lines reported on %d and %d of them\n",
	            PhotographCount, static_cast<double>(ours) / marked, ours, marked,
	            static_cast<double>(peer) / marked, peer, marked, oursRead, peerRead);
	return {};
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CPhotograph& photograph : photographs()) {
			benchmark::DoNotOptimize(reader().ProcessImage(photograph.Host.Ptr()).Ptr());
		}
	}
}

void peer(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CPhotograph& photograph : photographs()) {
			benchmark::DoNotOptimize(templateLines(photograph.Gray).size());
		}
	}
}

BENCHMARK(ours)->Name("IdReader/shipped-model/50-photographs")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(peer)->Name("IdReader/orb-template/50-photographs")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"IdReader/shipped-model/50-photographs", "IdReader/orb-template/50-photographs", recallOfBoth}},
	    "reader / ORB template road on the same photographs (goal: at most 2)");
}
