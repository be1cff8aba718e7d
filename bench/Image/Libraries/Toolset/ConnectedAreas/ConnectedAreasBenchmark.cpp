// Connected areas of a 300 dpi A4 page of text: the run-length calculator (areas with their
// statistics, and one region per area) against OpenCV's labelling with statistics on the same
// pixels, with OpenCV's own threads and on one thread.

#include <BWImageHelper.h>
#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PageWidth = 2480;
constexpr int PageHeight = 3508;

// Lines of random words in a 10-point-like size; 255 where the ink is.
cv::Mat makeTextPage()
{
	cv::Mat page(PageHeight, PageWidth, CV_8U, cv::Scalar(0));
	std::mt19937 random(2024);
	std::uniform_int_distribution<int> letter('a', 'z');
	std::uniform_int_distribution<int> wordLength(2, 10);
	constexpr int margin = 240;
	constexpr int lineHeight = 50;
	for (int baseline = margin; baseline < PageHeight - margin; baseline += lineHeight) {
		std::string line;
		while (line.size() < 95) {
			for (int i = wordLength(random); i > 0; i--) {
				line += static_cast<char>(letter(random));
			}
			line += ' ';
		}
		cv::putText(page, line, cv::Point(margin, baseline), cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255),
		            2, cv::LINE_8);
	}
	return page;
}

struct CPage
{
	cv::Mat Mask = makeTextPage();
	LObj::CPtr<Image::IImage> Image = TestImages::FromMask(Mask);
};

const CPage& page()
{
	static const CPage instance;
	return instance;
}

void OursAreas(benchmark::State& state)
{
	using CCalculator = CConnectedAreasCalculator<CConnectedArea, CStandardConnectivityChecker>;
	int areas = 0;
	for (auto _ : state) {
		CCalculator::CAreaList list;
		LObj::CArray<CCalculator::CRLEStrokeExt> strokes;
		Image::CBWImageHelper::ExtractObjects<CCalculator>(page().Image.Ptr(), list, strokes,
		                                                   CStandardConnectivityChecker());
		areas = list.ChildCount();
		benchmark::DoNotOptimize(list.GetFirstChild());
	}
	state.counters["areas"] = areas;
}

void OursRegions(benchmark::State& state)
{
	int regions = 0;
	for (auto _ : state) {
		LObj::CArray<LObj::CPtr<const Image::IRegion>> result;
		Image::CBWImageHelper::ExtractConnectedAreas(page().Image.Ptr(), result,
		                                             Image::CBWImageHelper::CT_EightConnected);
		regions = result.Size();
		benchmark::DoNotOptimize(result.GetPtr());
	}
	state.counters["areas"] = regions;
}

void openCv(benchmark::State& state, int threads)
{
	const int previous = cv::getNumThreads();
	cv::setNumThreads(threads);
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	int count = 0;
	for (auto _ : state) {
		count = cv::connectedComponentsWithStats(page().Mask, labels, stats, centroids, 8, CV_32S);
		benchmark::DoNotOptimize(labels.data);
	}
	cv::setNumThreads(previous);
	state.counters["areas"] = count - 1;
}

void OpenCv(benchmark::State& state)
{
	openCv(state, cv::getNumThreads());
}

void OpenCvOneThread(benchmark::State& state)
{
	openCv(state, 1);
}

BENCHMARK(OursAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(OursRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCv)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvOneThread)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"OursAreas", "OpenCv"},
	                                           {"OursRegions", "OpenCv"},
	                                           {"OursAreas", "OpenCvOneThread"},
	                                           {"OursRegions", "OpenCvOneThread"}},
	                                          "Goal: ratio <= 1.0 against OpenCv");
}
