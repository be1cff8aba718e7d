// The reader on a 4000 x 3000 card photograph by the card's corners, with plug-ins that cost nothing
// (hypotheses at the card's field places, classified by the fields' hulls), against the same page
// cut and preview by cv::getPerspectiveTransform + cv::warpPerspective; also the shares of the model
// matching and the line building in the whole call.

#include <IDReaderUtils.h>
#include <LineBuilder.h>
#include <ModelMatcher.h>
#include <Processor.h>
#include <ReaderPlugins.h>
#include <ReaderScenes.h>
#include <ResultBuilder.h>

#include <BenchmarkRatios.h>
#include <CardScenes.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using namespace Image;
using namespace Image::IDReader;
using LObj::CPtr;

// The fields' text on the card, in shares of the page: two single lines and a line of two fragments.
const cv::Rect2d fieldPlaces[] = {
    {0.07, 0.11, 0.40, 0.07}, {0.07, 0.30, 0.51, 0.07}, {0.07, 0.56, 0.28, 0.07}, {0.40, 0.56, 0.30, 0.07}};

// The last page the generator saw.
CPtr<const IImage>& lastPage()
{
	// Holding a counted pointer keeps the page alive after the reader has finished with it, so
	// sameCuts can still read it once ProcessImage has returned.
	static CPtr<const IImage> page;
	return page;
}

// Scales each place by the page size and lists its corners clockwise from the top left. On a 1000
// x 600 page the first place gives left 70, top 66, right 470 and bottom 108.
CFieldHypotheses fieldHypotheses(const LObj::CSize& page)
{
	CFieldHypotheses hypotheses;
	for (const cv::Rect2d& place : fieldPlaces) {
		const double left = place.x * page.cx;
		const double top = place.y * page.cy;
		const double right = place.br().x * page.cx;
		const double bottom = place.br().y * page.cy;
		hypotheses.Add(CPtr<const IFieldHypothesis>(new IDReaderTests::CTestHypothesis(
		    LObj::CVector<CFPoint, 4>{{left, top}, {right, top}, {right, bottom}, {left, bottom}})));
	}
	return hypotheses;
}

// Stands where a detector would be: it looks at the page's size and not at its pixels, so the
// measured time is the reader's own work.
class CPlacesGenerator : public IFieldHypothesesGenerator
{
public:
	// The context is kept because GenerateHypotheses is not given one; Initialize must therefore
	// run first. The model is not used.
	void Initialize(CContext* readerContext, const CDocumentModel*) override { context = readerContext; }
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override
	{
		const CPageContext* page = context->GetCurrentImageContext()->GetPageContext(0);
		// A side effect for sameCuts: the cropped page is remembered here, from inside the
		// ProcessImage call.
		lastPage() = page->GetCroppedImage();
		hypotheses.Add(fieldHypotheses(page->GetCroppedImageSize()));
	}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

private:
	CPtr<CContext> context;
};
// The name must equal the one model() lists for its generators, since the model refers to the
// plug-in by that string alone.
LOBJ_REGISTER_CLASS(CPlacesGenerator, L"Bench.IDReader.Places");
LOBJ_REGISTER_CLASS(IDReaderTests::CHullClassifierData, L"Bench.IDReader.HullClassifierData");
LOBJ_REGISTER_CLASS(IDReaderTests::CHullClassifier, IDReaderTests::HullClassifierName);

const CDocumentModel& model()
{
	// Built at the first call and then shared by the reader, the classifier, the matcher and the
	// line builder, so they all work from one model.
	static const CPtr<CDocumentModel> card = [] {
		const auto field = [](const wchar_t* name, bool multiFragment, double top, double bottom) {
			CPtr<CFieldModel> made(new CFieldModel(name, 0, multiFragment, multiFragment));
			// The hulls are in shares of the page and do not overlap vertically, so each place
			// lies in one hull. The first place spans 0.11 to 0.18, inside Number's 0.05 to 0.25;
			// the two places at 0.56 to 0.63 both lie in Address, the multi-fragment field.
			made->SetConvexHull(IDReaderTests::HullOf(0.02, top, 0.9, bottom));
			return made;
		};
		const CPtr<CPageModel> page(
		    new CPageModel(L"front", {field(L"Number", false, 0.05, 0.25), field(L"Name", false, 0.26, 0.45),
		                              field(L"Address", true, 0.5, 0.85)}));
		CPtr<CDocumentModel> made(
		    new CDocumentModel(L"Card", {page}, IDDT_IDCard, {L"Bench.IDReader.Places"}));
		// CStages reads this data back from the model to load its own classifier, so it has to be
		// set before the model is handed out.
		made->SetHypothesesClassifierData(
		    CPtr<IHypothesesClassifierData>(new IDReaderTests::CHullClassifierData).Ptr());
		return made;
	}();
	return *card;
}

const TestImages::CCardScene& scene()
{
	// The scene is rendered once. Both sides take their pixels and corners from this object, so
	// they work on identical input.
	static const TestImages::CCardScene photograph =
	    TestImages::RenderCardScene(cv::Size(4000, 3000), TestImages::TCardBackground::Photographic, 7, 20);
	return photograph;
}

const IImage* original()
{
	static const CPtr<IImage> image = TestImages::ColorImage(scene().Image);
	return image.Ptr();
}

const LObj::CArray<Utils::CQuadrangle>& quadrangles()
{
	// Corners are rounded to whole pixels once, here. The peer reads these rounded points too and
	// not the scene's exact ones; otherwise the two cuts would be shifted by a fraction of a
	// pixel.
	static const LObj::CArray<Utils::CQuadrangle> corners = [] {
		Utils::CQuadrangle quadrangle;
		for (int c = 0; c < 4; c++) {
			quadrangle[c] = LObj::CPoint(static_cast<int>(std::lround(scene().Corners[c].x)),
			                             static_cast<int>(std::lround(scene().Corners[c].y)));
		}
		return LObj::CArray<Utils::CQuadrangle>{quadrangle};
	}();
	return corners;
}

CProcessor& processor()
{
	// One reader serves all calls, so its set-up is not part of each measured call. It is given a
	// plain pointer to the model; the model's static is complete before this one and so is
	// destroyed after it.
	static CPtr<CProcessor> reader = [] {
		CPtr<CProcessor> made(new CProcessor);
		made->Initialize(&model());
		return made;
	}();
	return *reader;
}

cv::Size pageSize()
{
	// Asking the reader's own helper for the size gives the peer's cut the same dimensions, which
	// differenceOf requires.
	const LObj::CSize size = Utils::CalcCropDestinationSize(quadrangles()[0]);
	return cv::Size(size.cx, size.cy);
}

// The page and the preview: the same quadrangle rectified twice to its own size.
void peerCuts(cv::Mat& page, cv::Mat& preview)
{
	cv::Point2f from[4];
	for (int i = 0; i < 4; i++) {
		from[i] =
		    cv::Point2f(static_cast<float>(quadrangles()[0][i].x), static_cast<float>(quadrangles()[0][i].y));
	}
	page.create(pageSize(), CV_8UC3);
	preview.create(pageSize(), CV_8UC3);
	TestImages::WarpQuadrangle(scene().Image, from, pageSize(), page);
	TestImages::WarpQuadrangle(scene().Image, from, pageSize(), preview);
}

std::string differenceOf(const cv::Mat& ours, const cv::Mat& peer, const char* what)
{
	// cv::absdiff throws on matrices of different sizes, so a mismatch is reported here as text
	// instead.
	if (ours.size() != peer.size()) {
		return std::string(what) + " differ in size";
	}
	cv::Mat difference;
	cv::absdiff(ours, peer, difference);
	// countNonZero takes one channel only; reshape(1) lays the three channels side by side, so
	// each channel value is counted by itself.
	const int differing = cv::countNonZero(difference.reshape(1) > 2);
	// Up to 1% of the channel values may differ by more than 2. total() counts pixels, hence the
	// factor 3: a 1000 x 600 page has 1,800,000 values, and 18,000 of them may differ. An empty
	// string means the images agree.
	return differing * 100 > static_cast<int>(difference.total() * 3)
	           ? std::to_string(differing) + " channel values of the " + what + " differ by more than 2"
	           : std::string();
}

std::string sameCuts()
{
	// This call has to come before lastPage() is read, because the generator fills it while the
	// reader runs.
	const CPtr<IIDReaderResult> result = processor().ProcessImage(original(), quadrangles());
	// Four hypotheses must give three lines: the two fragments at the same height are joined into
	// the Address line.
	if (result->GetFieldsCount() != 3) {
		return std::to_string(result->GetFieldsCount()) + " field lines instead of 3";
	}
	cv::Mat page;
	cv::Mat preview;
	peerCuts(page, preview);
	const std::string pages = differenceOf(TestImages::MatOf(lastPage().Ptr()), page, "pages");
	// The previews are compared only when the pages agree, so the first difference found is the
	// one reported.
	return pages.empty() ? differenceOf(TestImages::MatOf(result->GetUiImage()), preview, "previews") : pages;
}

void peer(benchmark::State& state)
{
	for (auto _ : state) {
		cv::Mat page;
		cv::Mat preview;
		peerCuts(page, preview);
		benchmark::DoNotOptimize(preview.data);
	}
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(processor().ProcessImage(original(), quadrangles()).Ptr());
	}
}

// Matching and line building of the call's hypotheses, on a context like the reader's.
struct CStages
{
	// Members are initialised in this order and before the constructor's body, which needs both
	// the context and the hypotheses to fill Results.
	CPtr<CContext> Context = IDReaderTests::ContextOf(original(), {quadrangles()[0]});
	CFieldHypotheses Hypotheses = fieldHypotheses(Utils::CalcCropDestinationSize(quadrangles()[0]));
	LObj::CArray<CFieldClassificationResult> Results;

	CStages()
	{
		IDReaderTests::CHullClassifier classifier;
		// The classifier is driven by hand in the order Initialize, LoadData, Classify; Results
		// then describes Hypotheses, and the two must be passed on together.
		classifier.Initialize(CClassifierConfiguration(&model(), {}), Context.Ptr());
		classifier.LoadData(model().GetHypothesesClassifierData().Ptr());
		classifier.Classify(Hypotheses, Results);
	}
};

const CStages& stages()
{
	static const CStages made;
	return made;
}

void matching(benchmark::State& state)
{
	for (auto _ : state) {
		CMatchResult matched;
		// The matcher is created inside the loop, so its construction counts towards the matching
		// share.
		CModelMatcher(&model()).MatchModel(stages().Results, stages().Hypotheses, matched);
		benchmark::DoNotOptimize(matched.GetPtr());
	}
}

void lines(benchmark::State& state)
{
	CMatchResult matched;
	// Matched once before the loop, since the lines need a match but its time belongs to the other
	// benchmark.
	CModelMatcher(&model()).MatchModel(stages().Results, stages().Hypotheses, matched);
	for (auto _ : state) {
		// The builder makes the preview: not part of the lines.
		state.PauseTiming();
		CResultBuilder resultBuilder(stages().Context.Ptr());
		state.ResumeTiming();
		// Created after the timer resumes, so the line builder's construction is counted along
		// with BuildLines.
		CLineBuilder lineBuilder(&model(), stages().Context.Ptr());
		benchmark::DoNotOptimize(
		    lineBuilder.BuildLines(stages().Hypotheses, stages().Results, matched, resultBuilder));
	}
}

} // namespace

int main(int argc, char** argv)
{
	benchmark::RegisterBenchmark("OpenCV/PageAndPreview", peer)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("IDReader/ProcessImage", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("IDReader/MatchModel", matching)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("IDReader/BuildLines", lines)->Unit(benchmark::kMillisecond);
	// Each pair names the measured benchmark first and its reference second, spelled as registered
	// above. Only the first pair carries a check of equal output; the other two set a part against
	// the whole call, so 0.1 would mean a tenth of it.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"IDReader/ProcessImage", "OpenCV/PageAndPreview", sameCuts},
	     {"IDReader/MatchModel", "IDReader/ProcessImage"},
	     {"IDReader/BuildLines", "IDReader/ProcessImage"}},
	    "Reading a 4000 x 3000 card photograph by its corners (goal: 1.3); matching and lines as shares of "
	    "the whole call");
}
