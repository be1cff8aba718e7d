// The find-text generator and the features of every hypothesis it makes, on the page of a rendered
// 1600 x 1200 photograph of an identity card face cut out by the card's corners, with the model
// package's card network and a card model of eight fields with trained locations, against the
// detector's FindText alone on the same page: the generator's and the calculator's own work; also
// the generator and the features alone as shares of FindText.

#include <FindTextGenerator.h>
#include <FindTextHypothesis.h>
#include <HypothesisFeaturesCalculator.h>
#include <IDReaderUtils.h>
#include <LocationProcessor.h>

#include <BenchmarkRatios.h>
#include <CardScenes.h>
#include <ImageServicesFacades.h>
#include <ModelPackage.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace {

using namespace Image;
using namespace Image::IDReader;
using LObj::CPtr;

// Sets up one identity card page and times three things on it: text detection alone, hypotheses
// with their features, and each of those two steps apart. A single scene holds the model, context,
// generator, calculator and detector, and every benchmark reaches it through one accessor, so all
// of them work on the same cropped page. The scene's constructor crops the page and puts it into
// the context, from which the generator and the calculator are served. A check paired with the
// main ratio confirms that the generator yields the detector's own areas, in the same order.
Cobalt::Geometry::CFPolygon rectangle(double left, double top, double right, double bottom)
{
	const CFPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
	return Cobalt::Geometry::CFPolygon::ConstructFromPointsArray(corners, 4);
}

// Eight fields in two columns beside the photo box, each learnt from three nearby locations.
CPtr<CDocumentModel> cardModel()
{
	LObj::CArray<CPtr<CFieldModel>> fields;
	for (int i = 0; i < 8; i++) {
		// Fields 0 to 3 fill the left column and 4 to 7 the right one. Field 5, for example,
		// starts at left 0.65 and top 0.25 + 0.16 * 1 = 0.41, in fractions of the page.
		const double left = i < 4 ? 0.35 : 0.65;
		const double top = 0.25 + 0.16 * (i % 4);
		CPtr<CFieldModel> field(
		    new CFieldModel(LObj::UnicodeFromUtf8("Field" + std::to_string(i)), 0, false, false));
		LObj::CArray<Cobalt::Geometry::CFPolygon> own;
		// Each location is the previous one moved 0.01 right and 0.01 up, with its size kept at
		// 0.25 by 0.08. Field 0 goes from (0.35, 0.25) to (0.37, 0.23). The columns stay apart,
		// since the left one ends at 0.62 at most.
		for (int k = 0; k < 3; k++) {
			own.Add(
			    rectangle(left + 0.01 * k, top - 0.01 * k, left + 0.25 + 0.01 * k, top + 0.08 - 0.01 * k));
		}
		// The other rectangle is a band across the top of the page. It ends at 0.18, above the
		// highest field location at 0.23, so it overlaps none of them.
		LocationProcessor::TrainField(own, {rectangle(0.05, 0.05, 0.95, 0.18)}, 8, field.Ptr());
		fields.Add(field);
	}
	return CPtr<CDocumentModel>(new CDocumentModel(
	    L"Card", {CPtr<CPageModel>(new CPageModel(L"front", fields))}, IDDT_IDCard, {FindTextGeneratorName}));
}

struct CScene
{
	CPtr<CDocumentModel> Model = cardModel();
	CPtr<CContext> Context{new CContext};
	CPtr<CFindTextGenerator> Generator;
	CPtr<CHypothesisFeaturesCalculator> Calculator;
	CSegLinksDetector Detector;

	CScene()
	{
		ModelPackage::UsePatterns();
		Generator = LObj::CheckedCast<CFindTextGenerator>(LObj::DoCreateObject(FindTextGeneratorName));
		Generator->Initialize(Context.Ptr(), Model.Ptr());
		// The calculator is configured with the same model and generator as the scene, which fixes
		// the length of the vectors that sameAreas checks.
		Calculator = new CHypothesisFeaturesCalculator(
		    CClassifierConfiguration(Model.Ptr(), {CPtr<IFieldHypothesesGenerator>(Generator.Ptr())}));
		const auto params = LObj::CastOrFail<ISegLinksDetectorParams>(
		    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
		params->SetNetType(ISegLinksDetectorParams::NT_IDsMnv2);
		Detector.Initialize(params.Ptr());

		cv::Mat face;
		cv::resize(TextRender::CTextRenderer().Render(TextRender::TKind::IdFace, 720000).Image, face,
		           cv::Size(856, 540), 0, 0, cv::INTER_AREA);
		const TestImages::CCardScene photograph = TestImages::PhotographCard(
		    face, cv::Size(1600, 1200), TestImages::TCardBackground::Photographic, 11, 20, 0.6);
		Utils::CQuadrangle corners;
		// Corners are copied index by index, so their order is the photograph's. Rounding takes
		// 100.6 to 101, where a bare cast would cut it to 100.
		for (int c = 0; c < 4; c++) {
			corners[c] = LObj::CPoint(static_cast<int>(std::lround(photograph.Corners[c].x)),
			                          static_cast<int>(std::lround(photograph.Corners[c].y)));
		}
		const CPtr<IImage> original = TestImages::ColorImage(photograph.Image);
		// The converter used for the crop is also the one stored with the page, so the two must
		// stay a pair. The crop's size is asked of the generator, which therefore has to exist by
		// now.
		const CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
		const CPtr<IImage> page = Utils::CropByQuadrangle(original.Ptr(), converter.Ptr(), corners,
		                                                  Generator->GetExpectedImageSize());
		CPtr<CImageContext> imageContext(new CImageContext(original.Ptr()));
		imageContext->AddPageContext(
		    CPtr<CPageContext>(new CPageContext(corners, nullptr, page.Ptr(), converter.Ptr())).Ptr());
		// The generator was initialized with this context before it had an image, so this must
		// happen before the first GenerateHypotheses.
		Context->SetCurrentImageContext(imageContext.Ptr());
	}

	// Reads page 0, the only one added, back from the context, so that the detector gets the very
	// image the generator works on.
	const IImage* Page() const
	{
		return Context->GetCurrentImageContext()->GetPageContext(0)->GetCroppedImage();
	}
};

CScene& scene()
{
	static CScene made;
	return made;
}

// The generator's and the calculator's work: the hypotheses and their feature vectors.
int generateWithFeatures()
{
	CFieldHypotheses hypotheses;
	scene().Generator->GenerateHypotheses(hypotheses);
	// The summed lengths give the loop a result that depends on every vector, and sameAreas
	// compares the sum with the expected one.
	int elements = 0;
	for (const CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
		elements +=
		    scene().Calculator->CalculateFeatures(hypothesis.Ptr(), scene().Context.Ptr()).NumberOfElements();
	}
	return elements;
}

// Returns an empty string when the generator agrees with the detector, otherwise a message saying
// what differs.
std::string sameAreas()
{
	LObj::CArray<CSegLinksTextArea> areas;
	scene().Detector.FindText(scene().Page(), areas);
	CFieldHypotheses hypotheses;
	scene().Generator->GenerateHypotheses(hypotheses);
	// Fewer than ten areas also count as a failure, so a page on which hardly any text is found
	// can't pass as a valid measurement.
	if (areas.Size() < 10 || hypotheses.Size() != areas.Size()) {
		return std::to_string(hypotheses.Size()) + " hypotheses of " + std::to_string(areas.Size()) +
		       " areas";
	}
	for (int i = 0; i < areas.Size(); i++) {
		const LObj::CVector<CFPoint, 4> expected = HypothesisCornersOf(areas[i].Quadrangle);
		for (int c = 0; c < 4; c++) {
			// Corners are compared exactly and by position: hypothesis i must come from area i, so
			// a mere change of order fails too.
			if (hypotheses[i]->GetCornerOnPage(static_cast<TQuadrangleCorner>(c)) != expected[c]) {
				return "hypothesis " + std::to_string(i) + " is not its area";
			}
		}
	}
	// Each vector has QF_Count values for each of the eight fields and GF_Count more. Only the
	// total length is checked, not the values, and the 8 must follow the field count in cardModel.
	const int expectedElements = areas.Size() * (8 * QF_Count + GF_Count);
	return generateWithFeatures() == expectedElements ? std::string() : "feature vectors of another length";
}

void detector(benchmark::State& state)
{
	for (auto _ : state) {
		LObj::CArray<CSegLinksTextArea> areas;
		scene().Detector.FindText(scene().Page(), areas);
		benchmark::DoNotOptimize(areas.GetPtr());
	}
}

void generator(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(generateWithFeatures());
	}
}

void hypothesesAlone(benchmark::State& state)
{
	for (auto _ : state) {
		CFieldHypotheses hypotheses;
		scene().Generator->GenerateHypotheses(hypotheses);
		benchmark::DoNotOptimize(hypotheses.GetPtr());
	}
}

// The features alone, for the share of the calculator.
void features(benchmark::State& state)
{
	// Generated once outside the loop, so that only the calculator's work is timed.
	CFieldHypotheses hypotheses;
	scene().Generator->GenerateHypotheses(hypotheses);
	for (auto _ : state) {
		for (const CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
			benchmark::DoNotOptimize(
			    scene()
			        .Calculator->CalculateFeatures(hypothesis.Ptr(), scene().Context.Ptr())
			        .NumberOfElements());
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	benchmark::RegisterBenchmark("SegLinks/FindText", detector)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("FindTextGenerator/HypothesesAndFeatures", generator)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("FindTextGenerator/Hypotheses", hypothesesAlone)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("FeaturesCalculator/AllHypotheses", features)->Unit(benchmark::kMillisecond);
	// The names must match the registered ones. Only the first pair carries a check; the other two
	// just report shares.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"FindTextGenerator/HypothesesAndFeatures", "SegLinks/FindText", sameAreas},
	     {"FindTextGenerator/Hypotheses", "SegLinks/FindText"},
	     {"FeaturesCalculator/AllHypotheses", "SegLinks/FindText"}},
	    "Hypotheses and their features on a card page against the detector alone (goal: 1.1); the "
	    "generator's and the features' shares");
}
