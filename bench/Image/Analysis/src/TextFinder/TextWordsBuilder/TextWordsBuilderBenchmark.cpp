// Words from the letters of a rendered 2000 × 1500 page of tilted text blocks (growing, merging,
// vanishing points, base lines and reading order) against cv::text::erGrouping (horizontal
// orientation) grouping the extremal regions that the NM1 / NM2 filters with opencv-doc's trained
// classifiers find on the same page. Prints ours over the peer's time.

#include <BenchmarkRatios.h>
#include <TestImages.h>
#include <TextFinderTestLetters.h>
#include <TextWordsBuilder.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/text.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Width = 2000;
constexpr int Height = 1500;
const char* const ClassifiersFolder = "/usr/share/doc/opencv-doc/examples/text/";

// Blocks of four lines of words three spaces apart, each rendered upright and turned by its angle
// about its centre: a page photographed a few degrees off.
const cv::Mat& page()
{
	static const cv::Mat mat = [] {
		cv::Mat m(Height, Width, CV_8U, cv::Scalar(255));
		const std::string lines[] = {"WORDS   ON   THE   PAGE", "GROWN   ALONG   EDGES",
		                             "TILTED   TEXT   BLOCKS", "BASE   LINES   FITTED"};
		const double angles[] = {5, 4, 6, 5, 4.5, 5.5};
		for (int block = 0; block < 6; block++) {
			cv::Mat ink(400, 620, CV_8U, cv::Scalar(0));
			for (int line = 0; line < 4; line++) {
				cv::putText(ink, lines[(line + block) % 4], {30, 80 + 85 * line}, cv::FONT_HERSHEY_SIMPLEX,
				            1.4 + 0.1 * (block % 3), cv::Scalar(255), 3, cv::LINE_8);
			}
			const cv::Mat turn = cv::getRotationMatrix2D({310, 200}, angles[block], 1.0);
			cv::Mat turned;
			cv::warpAffine(ink, turned, turn, ink.size());
			const cv::Rect place((block % 3) * 650 + 20, (block / 3) * 700 + 100, 620, 400);
			m(place).setTo(0, turned >= 128);
		}
		return m;
	}();
	return mat;
}

struct COurs
{
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> Owned;
	Image::CTextWordsBuilder::CLetters Dark;
	Image::CTextWordsBuilder::CLetters Light;
	LObj::CPtr<Image::IImage> Image = TestImages::GrayImage(page());

	COurs() : Owned(TextFinderTests::darkLetters(page()))
	{
		for (const LObj::CPtr<Image::CTextLetter>& letter : Owned) {
			letter->Class = Image::LC_Text;
			letter->ClassificationSource = 2;
			letter->StrokeWidth = 3;
			Dark.Add(LObj::CPtr<const Image::CTextLetter>(letter.Ptr()));
		}
	}

	int Build() const
	{
		Image::CTextWordsBuilder builder(Dark, Light, Image.Ptr());
		Image::CTextWordsBuilderParams params{
		    {0, 0, Width, Height}, {0, 0, Width, Height}, Image::CTextWordsBuilderParams::VPM_TwoPoints};
		LObj::CArray<LObj::CPtr<const Image::CTextWordFragment>> words;
		builder.Build(params, words);
		return words.Size();
	}
};

const COurs& ours()
{
	static const COurs instance;
	return instance;
}

// The extremal regions of the page and of its inverse, as the peer's grouping takes them.
struct CPeer
{
	std::vector<cv::Mat> Channels;
	std::vector<std::vector<cv::text::ERStat>> Regions;
	cv::Mat Color;

	CPeer()
	{
		Channels = {page(), 255 - page()};
		cv::cvtColor(page(), Color, cv::COLOR_GRAY2BGR);
		const std::string folder = ClassifiersFolder;
		const cv::Ptr<cv::text::ERFilter> first =
		    cv::text::createERFilterNM1(cv::text::loadClassifierNM1(folder + "trained_classifierNM1.xml"), 16,
		                                0.00015f, 0.13f, 0.2f, true, 0.1f);
		const cv::Ptr<cv::text::ERFilter> second = cv::text::createERFilterNM2(
		    cv::text::loadClassifierNM2(folder + "trained_classifierNM2.xml"), 0.5);
		Regions.resize(Channels.size());
		for (size_t c = 0; c < Channels.size(); c++) {
			first->run(Channels[c], Regions[c]);
			second->run(Channels[c], Regions[c]);
		}
	}

	size_t Group() const
	{
		std::vector<std::vector<cv::Vec2i>> groups;
		std::vector<cv::Rect> boxes;
		std::vector<cv::Mat> channels = Channels;
		std::vector<std::vector<cv::text::ERStat>> regions = Regions;
		cv::text::erGrouping(Color, channels, regions, groups, boxes, cv::text::ERGROUPING_ORIENTATION_HORIZ);
		return boxes.size();
	}
};

const CPeer& peer()
{
	static const CPeer instance;
	return instance;
}

void wordsOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "words", [] { return ours().Build(); });
	state.counters["letters"] = ours().Dark.Size();
}
BENCHMARK(wordsOurs)->Unit(benchmark::kMillisecond);

void wordsErGrouping(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "groups", [] { return peer().Group(); });
	state.counters["regions"] = static_cast<double>(peer().Regions[0].size() + peer().Regions[1].size());
}
BENCHMARK(wordsErGrouping)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Both sides must find the page's text before they are timed: 6 blocks of 4 lines of 3 or 4 words.
	const int words = ours().Build();
	const size_t groups = peer().Group();
	std::printf("ours: %d words from %d letters; erGrouping: %zu groups\n", words, ours().Dark.Size(),
	            groups);
	if (words < 70 || groups == 0) {
		std::fprintf(stderr, "the page's text was not found\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"wordsOurs", "wordsErGrouping"}},
	                                          "Words from the letters of a 2000 x 1500 page of tilted text "
	                                          "blocks, ours over cv::text::erGrouping (goal <= 2)");
}
