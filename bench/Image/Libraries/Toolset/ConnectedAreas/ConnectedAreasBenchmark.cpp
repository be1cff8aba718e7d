// Connected areas of a 300 dpi A4 page of text from one byte mask: the run-length calculator (areas
// with their statistics, and one region per area) against OpenCV's labelling with statistics, with
// OpenCV's own threads and on one thread. Ours starts from the mask as a gray image and converts it
// to a run-length image inside the timed loop, as a caller holding the mask would; the pairs from a
// ready run-length image show what the conversion costs.

#include <BWImageHelper.h>
#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Renders one page of text and extracts its connected areas in the project's code and in OpenCV,
// timing both. The page and its two image forms are built once behind a function-local static and
// shared read-only by every benchmark and check. The timed functions take either a ready image or
// null, which means converting the gray page inside each iteration. Beside them, the checks reduce
// each result to sorted rectangles with pixel counts and compare them with OpenCV's. The main
// function ties benchmark names and checks together in one table of ratios.
constexpr int PageWidth = 2480;
constexpr int PageHeight = 3508;

// Lines of random words in a 10-point-like size; 255 where the ink is.
cv::Mat makeTextPage()
{
	cv::Mat page(PageHeight, PageWidth, CV_8U, cv::Scalar(0));
	// The fixed seed repeats the same random sequence on every run, so timings of different runs
	// are for the same page.
	std::mt19937 random(2024);
	std::uniform_int_distribution<int> letter('a', 'z');
	std::uniform_int_distribution<int> wordLength(2, 10);
	constexpr int margin = 240;
	constexpr int lineHeight = 50;
	// Baselines run 240, 290 and so on up to 3240, which makes 61 lines and keeps the bottom
	// margin free.
	for (int baseline = margin; baseline < PageHeight - margin; baseline += lineHeight) {
		std::string line;
		// The length is tested between words only, so a line ends with 95 to 105 characters: at
		// most 94 before the last word, then up to ten letters and a space. putText clips what
		// runs past the page.
		while (line.size() < 95) {
			for (int i = wordLength(random); i > 0; i--) {
				line += static_cast<char>(letter(random));
			}
			line += ' ';
		}
		// LINE_8 draws without antialiasing, so the mask holds only 0 and 255. OpenCV's test for
		// nonzero and a threshold between the two values then select the same pixels.
		cv::putText(page, line, cv::Point(margin, baseline), cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255),
		            2, cv::LINE_8);
	}
	return page;
}

// Members are initialised in order of declaration, so Mask has to stay first: the other two are
// made from it.
struct CPage
{
	cv::Mat Mask = makeTextPage();
	LObj::CPtr<Image::IImage> Gray = TestImages::GrayImage(Mask);
	LObj::CPtr<Image::IImage> Image = TestImages::FromMask(Mask);
};

const CPage& page()
{
	static const CPage instance;
	return instance;
}

using CCalculator = CConnectedAreasCalculator<CConnectedArea, CStandardConnectivityChecker>;
// Left, top, width, height and pixel count, as OpenCV's statistics give them.
using CAreaStats = std::array<int, 5>;

// The mask's ink (255) is black.
LObj::CPtr<Image::IImage> converted()
{
	// Any threshold between the mask's two values would split them alike; 127 lies in the middle.
	return Image::ConvertToBWImage(page().Gray.Ptr(), 127, nullptr);
}

std::vector<CAreaStats> ourAreas(const Image::IImage* image)
{
	CCalculator::CAreaList list;
	LObj::CArray<CCalculator::CRLEStrokeExt> strokes;
	Image::CBWImageHelper::ExtractObjects<CCalculator>(image, list, strokes, CStandardConnectivityChecker());
	std::vector<CAreaStats> areas;
	for (const CConnectedArea* area = list.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		// Right and bottom are taken as exclusive: an area over columns 10 to 13 has right 14 and
		// width 4, which is how OpenCV counts its width.
		const LObj::CRect& r = area->Bounds;
		areas.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top, area->BlackCount});
	}
	return areas;
}

// Regions carry no pixel count: their rectangles and the pixels of their rows.
std::vector<CAreaStats> ourRegions(const Image::IImage* image)
{
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	Image::CBWImageHelper::ExtractConnectedAreas(image, regions, Image::CBWImageHelper::CT_EightConnected);
	std::vector<CAreaStats> areas;
	for (const LObj::CPtr<const Image::IRegion>& region : regions) {
		const LObj::CRect r = region->GetBoundingRect();
		// Summed from the strokes row by row. A row's strokes end with a sentinel, so no stroke
		// count is needed, and a stroke from 5 to 9 adds 4 pixels.
		int pixels = 0;
		for (int y = r.top; y < r.bottom; y++) {
			for (const Image::CRleStroke* stroke = region->GetLine(y); !stroke->IsSentinel(); stroke++) {
				pixels += stroke->End - stroke->Start;
			}
		}
		areas.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top, pixels});
	}
	return areas;
}

std::vector<CAreaStats> openCvAreas()
{
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(page().Mask, labels, stats, centroids, 8, CV_32S);
	std::vector<CAreaStats> areas;
	// Label 0 is the background and is included in count, so the areas start at 1. A blank mask
	// gives count 1 and an empty list.
	for (int label = 1; label < count; label++) {
		const int* s = stats.ptr<int>(label);
		areas.push_back({s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT],
		                 s[cv::CC_STAT_AREA]});
	}
	return areas;
}

// The same areas, whatever their order.
std::string sameAreas(std::vector<CAreaStats> ours)
{
	std::vector<CAreaStats> peer = openCvAreas();
	// Equal sizes are needed before std::mismatch below, which walks the second list without
	// knowing its end.
	if (ours.size() != peer.size()) {
		return std::to_string(ours.size()) + " areas against " + std::to_string(peer.size());
	}
	// Arrays compare element by element, left first and pixel count last, so sorting puts equal
	// sets of areas in the same order. Both lists are local copies and can be reordered freely.
	std::sort(ours.begin(), ours.end());
	std::sort(peer.begin(), peer.end());
	const auto differs = std::mismatch(ours.begin(), ours.end(), peer.begin());
	if (differs.first != ours.end()) {
		const CAreaStats& a = *differs.first;
		return "an area at (" + std::to_string(a[0]) + ", " + std::to_string(a[1]) + ") of " +
		       std::to_string(a[4]) + " pixels differs";
	}
	// An empty string means agreement. Two empty lists also agree, but are reported, so that a
	// page without ink cannot pass as a match.
	return ours.empty() ? "no areas" : "";
}

std::string sameConvertedAreas()
{
	return sameAreas(ourAreas(converted().Ptr()));
}

std::string sameConvertedRegions()
{
	return sameAreas(ourRegions(converted().Ptr()));
}

void areasOf(benchmark::State& state, const Image::IImage* image)
{
	int areas = 0;
	for (auto _ : state) {
		CCalculator::CAreaList list;
		LObj::CArray<CCalculator::CRLEStrokeExt> strokes;
		// The converted image is a temporary that lives until the end of this full expression, so
		// its pointer stays valid throughout the call, and its release is timed with it.
		Image::CBWImageHelper::ExtractObjects<CCalculator>(image != nullptr ? image : converted().Ptr(), list,
		                                                   strokes, CStandardConnectivityChecker());
		areas = list.ChildCount();
		benchmark::DoNotOptimize(list.GetFirstChild());
	}
	state.counters["areas"] = areas;
}

void regionsOf(benchmark::State& state, const Image::IImage* image)
{
	int regions = 0;
	for (auto _ : state) {
		LObj::CArray<LObj::CPtr<const Image::IRegion>> result;
		Image::CBWImageHelper::ExtractConnectedAreas(image != nullptr ? image : converted().Ptr(), result,
		                                             Image::CBWImageHelper::CT_EightConnected);
		regions = result.Size();
		benchmark::DoNotOptimize(result.GetPtr());
	}
	state.counters["areas"] = regions;
}

void OursAreas(benchmark::State& state)
{
	areasOf(state, nullptr);
}

void OursRegions(benchmark::State& state)
{
	regionsOf(state, nullptr);
}

void OursAreasReadyImage(benchmark::State& state)
{
	areasOf(state, page().Image.Ptr());
}

void OursRegionsReadyImage(benchmark::State& state)
{
	regionsOf(state, page().Image.Ptr());
}

void openCv(benchmark::State& state, int threads)
{
	// The thread count is global to OpenCV. It is put back after the loop, otherwise the
	// one-thread run would also slow whatever OpenCV work follows it.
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
	// Leaves out the background label, so the counter can be read against the one our benchmarks
	// report.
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

// The macro registers each benchmark under its function's name, and the table in main refers to
// those names as strings, so a rename has to be made in both places.
BENCHMARK(OursAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(OursRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(OursAreasReadyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(OursRegionsReadyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCv)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvOneThread)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	const std::string threads = std::to_string(cv::getNumThreads());
	// The pairs against the one-thread run carry no check: they repeat work that the first two
	// pairs already compare.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"OursAreas", "OpenCv", sameConvertedAreas},
	     {"OursRegions", "OpenCv", sameConvertedRegions},
	     {"OursAreas", "OpenCvOneThread"},
	     {"OursRegions", "OpenCvOneThread"},
	     {"OursAreasReadyImage", "OpenCv", [] { return sameAreas(ourAreas(page().Image.Ptr())); }},
	     {"OursRegionsReadyImage", "OpenCv"}},
	    "Areas from one byte mask, ours on one thread, OpenCv on its default " + threads +
	        " (goal: ratio <= 1.0 against OpenCv)");
}
