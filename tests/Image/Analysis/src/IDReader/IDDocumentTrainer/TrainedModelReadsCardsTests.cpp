// End to end: a card layout described by the model builder, trained on marked-up card photographs
// with a generator of the test's own that proposes the drawn field boxes with noise among distractors,
// stored as a model file and read by the reader on a card it never saw.

#include <LocationProcessor.h>

#include <ArchiveBytes.h>
#include <CardScenes.h>
#include <LineCountingFile.h>
#include <PatternsFolder.h>
#include <RegisteredObjects.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <Image/IDReader.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

// The fields of the 856 x 540 card face.
struct CFaceField
{
	const wchar_t* Name;
	// Position in face units, which the tests map to the photograph by a homography and the
	// generator maps to the cropped page by plain scaling.
	cv::Rect2d Rect;
};
const std::vector<CFaceField> faceFields = {
    {L"Number", {60, 60, 340, 40}}, {L"Name", {60, 160, 440, 40}}, {L"Expiry", {520, 300, 240, 40}}};
// Printed text of no field, which the generator also proposes.
const std::vector<cv::Rect2d> distractors = {{560, 60, 200, 40}, {60, 420, 180, 40}, {300, 470, 420, 30}};

cv::Mat face()
{
	// Plain filled bars take the place of text: the fields are the darkest, the distractors a
	// little lighter, on a light ground. No characters are drawn, since the test compares
	// positions and never text.
	cv::Mat image(540, 856, CV_8UC3, cv::Scalar(225, 220, 215));
	for (const CFaceField& field : faceFields) {
		image(cv::Rect(field.Rect)).setTo(cv::Scalar(30, 25, 20));
	}
	for (const cv::Rect2d& rect : distractors) {
		image(cv::Rect(rect)).setTo(cv::Scalar(90, 80, 70));
	}
	return image;
}

// A hypothesis that measures itself against the location models, as the find-text hypotheses do.
class CLocatedHypothesis : public IDReaderTests::CTestHypothesis
{
public:
	using CTestHypothesis::CTestHypothesis;
	CHypothesisQuality EstimateQuality(const CFieldModel* field, const CContext* context) const override
	{
		return LocationProcessor::GetQualityByQuadrangle(field, this, context);
	}
};

// The face's field boxes and distractors scaled to the cropped page, every corner moved by up to 3
// face pixels, and one box at a random place.
class CNoisyBoxesGenerator : public IFieldHypothesesGenerator
{
public:
	void Initialize(CContext* readerContext, const CDocumentModel*) override { context = readerContext; }
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override
	{
		// Quadrangles are proposed in pixels of the cropped page, whose size may differ from the
		// face's. On a page 1712 wide sx is 2, so a face x of 60 becomes 120 and a shift of 3
		// becomes 6.
		const LObj::CSize page = context->GetCurrentImageContext()->GetPageContext(0)->GetCroppedImageSize();
		const double sx = page.cx / 856.0;
		const double sy = page.cy / 540.0;
		std::uniform_real_distribution<double> noise(-3, 3);
		const auto propose = [&](const cv::Rect2d& r) {
			const CFPoint corners[] = {
			    {r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
			LObj::CVector<CFPoint, 4> quadrangle;
			for (int c = 0; c < 4; c++) {
				// The noise is added before the scaling, so its size stays relative to the face
				// whatever the page's resolution. Each coordinate gets a draw of its own, so the
				// box is in general no longer a rectangle.
				quadrangle[c] =
				    CFPoint((corners[c].x + noise(random)) * sx, (corners[c].y + noise(random)) * sy);
			}
			hypotheses.Add(CPtr<const IFieldHypothesis>(new CLocatedHypothesis(quadrangle, 0)));
		};
		for (const CFaceField& field : faceFields) {
			propose(field.Rect);
		}
		for (const cv::Rect2d& rect : distractors) {
			propose(rect);
		}
		// The box is 150 x 30, so these limits keep it on the 856 x 540 face: 700 + 150 is 850 and
		// 500 + 30 is 530, which leaves room for the noise to the right and below.
		std::uniform_real_distribution<double> x(0, 700);
		std::uniform_real_distribution<double> y(0, 500);
		propose({x(random), y(random), 150, 30});
	}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

private:
	// Set by Initialize, which has to run before GenerateHypotheses reads the page size through
	// it.
	CPtr<CContext> context;
	// The fixed seed makes runs repeat, while the engine's state carries over between calls, so
	// one generator gives successive images different noise.
	std::mt19937 random{7};
};
// The model refers to the generator by this name, so it must match the string given to
// AddHypothesesGeneratorClassName in the test.
LOBJ_REGISTER_CLASS(CNoisyBoxesGenerator, L"Test.IDReader.Trainer.NoisyBoxes");

TestImages::CCardScene photograph(uint64_t seed)
{
	// The seed is the one thing that differs between two photographs, so equal seeds ask for the
	// same scene.
	return TestImages::PhotographCard(face(), cv::Size(1400, 1000), TestImages::TCardBackground::Plain, seed,
	                                  15, 0.5);
}

cv::Mat faceToScene(const TestImages::CCardScene& scene)
{
	// The corners run clockwise from the top left and are paired by index with scene.Corners, so
	// both must keep the same order or the fields land in the wrong place.
	const cv::Point2f faceCorners[] = {{0, 0}, {856, 0}, {856, 540}, {0, 540}};
	return cv::getPerspectiveTransform(faceCorners, scene.Corners.data());
}

// The field's rectangle of the face on the photograph.
std::vector<cv::Point2f> onScene(const cv::Rect2d& rect, const TestImages::CCardScene& scene)
{
	std::vector<cv::Point2f> corners = {
	    {static_cast<float>(rect.x), static_cast<float>(rect.y)},
	    {static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y)},
	    {static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y + rect.height)},
	    {static_cast<float>(rect.x), static_cast<float>(rect.y + rect.height)}};
	cv::perspectiveTransform(corners, corners, faceToScene(scene));
	return corners;
}

LObj::CArray<CFieldSampleMarkup> markupOf(const TestImages::CCardScene& scene)
{
	LObj::CArray<CFieldSampleMarkup> markup;
	for (const CFaceField& field : faceFields) {
		std::vector<LObj::CPoint> points;
		for (const cv::Point2f& corner : onScene(field.Rect, scene)) {
			// The region is built from whole pixels, so the projected corners are rounded. A
			// tilted card gives a tilted polygon here, not an upright box.
			points.emplace_back(static_cast<int>(std::lround(corner.x)),
			                    static_cast<int>(std::lround(corner.y)));
		}
		CFieldSampleMarkup entry;
		entry.FieldName = field.Name;
		entry.Region = Image::CreateRegion();
		entry.Region->FromPolygon(points.data(), static_cast<int>(points.size()));
		markup.Add(entry);
	}
	return markup;
}

double iou(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
	std::vector<cv::Point2f> shared;
	// Both quadrangles must be convex for this call. The union is the sum of the areas less the
	// common part: two 200 x 40 boxes shifted by 100 along their length share 4000, which gives
	// 4000 / 12000, or 0.33.
	const double common = cv::intersectConvexConvex(a, b, shared);
	return common / (cv::contourArea(a) + cv::contourArea(b) - common);
}

TEST(TrainedModelReadsCardsTests, EachKindFindsTheFieldsOfANewCard)
{
	TestSupport::CPatternsFolder folder{"id-document-trainer"};
	std::vector<TestImages::CCardScene> scenes;
	for (uint64_t seed = 1; seed <= 10; seed++) {
		scenes.push_back(photograph(seed));
	}
	// Seed 100 lies outside the training seeds 1 to 10, so this photograph takes no part in
	// training.
	const TestImages::CCardScene unseen = photograph(100);

	for (const THypothesesClassifier kind : {HC_GradientBoosting, HC_Linear, HC_Heuristic}) {
		SCOPED_TRACE(testing::Message() << "kind " << kind);
		// Training writes into the model, so each kind starts from a newly built one, while the
		// photographs are shared.
		const CPtr<IDocumentModelBuilder> builder = TestSupport::CreateRegistered<IDocumentModelBuilder>(
		    L"Image.Analysis.IDReader.DocumentModelBuilder");
		const CPtr<IPageModelBuilder> front = builder->AddPage(L"front");
		for (const CFaceField& field : faceFields) {
			front->AddField(field.Name, false, false);
		}
		builder->AddHypothesesGeneratorClassName(L"Test.IDReader.Trainer.NoisyBoxes");
		const CPtr<LObj::IObject> model = builder->Build(L"Card", IDDT_IDCard);

		// The heuristic search writes millions of lines.
		TestSupport::CLineCountingFile lines;
		// The stream and its file are declared before the configuration and the trainer, so they
		// are destroyed after them.
		LObj::CTextStream log(&lines);
		const CPtr<IDocumentReaderTrainerConfig> configuration =
		    TestSupport::CreateRegistered<IDocumentReaderTrainerConfig>(
		        L"Image.Analysis.IDReader.DocumentReaderTrainerConfig");
		configuration->SetMainLog(&log);
		configuration->SetClassifierType(kind);
		const CPtr<IDocumentReaderTrainer> trainer = TestSupport::CreateRegistered<IDocumentReaderTrainer>(
		    L"Image.Analysis.IDReader.DocumentReaderTrainer");
		trainer->Initialize(model.Ptr(), configuration.Ptr());
		for (const TestImages::CCardScene& scene : scenes) {
			ASSERT_TRUE(trainer->AddImageWithMarkup(TestImages::ColorImage(scene.Image).Ptr(),
			                                        {TestImages::RoundedCorners(scene.Corners)},
			                                        markupOf(scene)));
		}
		// Training comes after the last image and before the model is written below, because the
		// file has to hold the trained state.
		EXPECT_GT(trainer->TrainModel().First, 0.8);

		const std::string name = "Kind" + std::to_string(kind);
		// The trainer worked on this very model object, so writing it out stores the result. The
		// kind's number in the name keeps the files apart, and the reader is given the bare name
		// without folder and extension.
		folder.Write("IDReader/" + name + ".pat", TestSupport::WriteObjectToString(model.Ptr()));
		const CPtr<Image::IIDReader> reader =
		    TestSupport::CreateRegistered<Image::IIDReader>(L"Image.Analysis.IDReader");
		reader->Initialize(LObj::UnicodeFromUtf8(name));
		const CPtr<Image::IIDReaderResult> result = reader->ProcessImage(
		    TestImages::ColorImage(unseen.Image).Ptr(), {TestImages::RoundedCorners(unseen.Corners)});
		ASSERT_NE(result, nullptr);
		std::map<std::wstring, int> seen;
		for (int i = 0; i < result->GetFieldsCount(); i++) {
			const Image::IFieldInformation* found = result->GetField(i);
			const std::wstring fieldName = found->GetName().c_str();
			// Counting by name catches both a field found twice, whose count would be 2, and a
			// field not found, which would have no entry.
			seen[fieldName]++;
			const auto field = std::find_if(faceFields.begin(), faceFields.end(),
			                                [&](const CFaceField& f) { return fieldName == f.Name; });
			ASSERT_NE(field, faceFields.end());
			std::vector<cv::Point2f> corners;
			for (int c = 0; c < 4; c++) {
				// These corners are in the photograph's coordinates, not the cropped page's, so
				// they compare directly with onScene.
				const CFPoint corner = found->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
				corners.emplace_back(static_cast<float>(corner.x), static_cast<float>(corner.y));
			}
			// The bound leaves room for the noise: the 240 x 40 box shifted by 3 both ways still
			// has 8769 / 10431, about 0.84, while a distractor shares nothing with any field.
			EXPECT_GE(iou(corners, onScene(field->Rect, unseen)), 0.5) << LObj::Utf8FromUnicode(fieldName);
		}
		EXPECT_EQ(seen, (std::map<std::wstring, int>{{L"Number", 1}, {L"Name", 1}, {L"Expiry", 1}}));
	}
}

} // namespace
