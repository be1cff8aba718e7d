// A card model made by the builder, its classifier trained on hypotheses dumps of card photographs,
// stored as a model file and read by the reader with the machine-learned classifier.

#include <DocumentModelBuilder.h>
#include <MLHypothesesClassifier.h>
#include <Processor.h>

#include <ArchiveBytes.h>
#include <CardScenes.h>
#include <ClassifierTrainingData.h>
#include <PatternsFolder.h>
#include <ReaderPlugins.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

using CBars = IDReaderTests::CBarGenerator<0, 0>;
// The model names its hypotheses generator by this string, so it must match the name passed to
// AddHypothesesGeneratorClassName in the test.
LOBJ_REGISTER_CLASS(CBars, L"Test.IDReader.MLClassifier.Bars");

// Bars on the 856 x 540 face: three fields and two bars of no field. Label 0 is no field.
struct CFaceBar
{
	// Null for a bar of no field, so code comparing it with a field name has to test for null
	// first.
	const wchar_t* Field;
	// The class given to the hypothesis in the dump. Labels 2, 3 and 4 follow the order in which
	// the test adds the fields to the page.
	int Label;
	cv::Rect2d Rect;
};
// The rectangles do not overlap, so a point lies in at most one bar and the order of the list does
// not affect barOf.
const std::vector<CFaceBar> faceBars = {
    {L"Number", 2, {60, 60, 340, 40}}, {L"Name", 3, {60, 160, 440, 40}}, {L"Expiry", 4, {520, 300, 240, 40}},
    {nullptr, 0, {560, 60, 200, 40}},  {nullptr, 0, {60, 420, 180, 40}},
};

cv::Mat face()
{
	// cv::Mat takes rows before columns: 540 high and 856 wide.
	cv::Mat image(540, 856, CV_8UC3, cv::Scalar(225, 220, 215));
	for (const CFaceBar& bar : faceBars) {
		image(cv::Rect(bar.Rect)).setTo(cv::Scalar(30, 25, 20));
	}
	return image;
}

TestImages::CCardScene photograph(uint64_t seed)
{
	return TestImages::PhotographCard(face(), cv::Size(1400, 1000), TestImages::TCardBackground::Textured,
	                                  seed, 15, 0.5);
}

// The bar of the face whose rectangle holds the hypothesis's centre, in face coordinates of its page.
const CFaceBar* barOf(const IFieldHypothesis& hypothesis, LObj::CSize page)
{
	const LObj::CVector<CFPoint, 4> q = hypothesis.GetQuadrangleOnPage();
	// The mean of the four corners, scaled from the page's size to the face's. On a page 428 wide
	// a mean x of 115 becomes 115 * 856 / 428 = 230, the middle of the Number bar.
	const cv::Point2d centre((q[0].x + q[1].x + q[2].x + q[3].x) / 4 * 856 / page.cx,
	                         (q[0].y + q[1].y + q[2].y + q[3].y) / 4 * 540 / page.cy);
	for (const CFaceBar& bar : faceBars) {
		if (bar.Rect.contains(centre)) {
			return &bar;
		}
	}
	// A centre outside the bars has no label; the test stops there rather than train on a guess.
	return nullptr;
}

TEST(MLClassifierReadingTests, TrainedModelReadsCards)
{
	const CPtr<IDocumentModelBuilder> builder = LObj::CheckedCast<IDocumentModelBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.IDReader.DocumentModelBuilder"));
	ASSERT_NE(builder, nullptr);
	const CPtr<IPageModelBuilder> front = builder->AddPage(L"front");
	for (const wchar_t* field : {L"Number", L"Name", L"Expiry"}) {
		// The order of these calls fixes the class numbers that the labels in faceBars rely on.
		front->AddField(field, false, false);
	}
	builder->AddHypothesesGeneratorClassName(L"Test.IDReader.MLClassifier.Bars");
	const CPtr<CDocumentModel> model =
	    LObj::CheckedCast<CDocumentModel>(builder->Build(L"Test", IDDT_IDCard));
	ASSERT_NE(model, nullptr);
	// Data with no model yet. The same object is later loaded into the classifier as the starting
	// point of training.
	model->SetHypothesesClassifierData(
	    CPtr<IHypothesesClassifierData>(new CMLHypothesesClassifierData).Ptr());

	// Dumps of sixteen photographs, labelled by the bar each hypothesis lies on.
	CProcessor processor;
	processor.Initialize(model.Ptr());
	const CPtr<CHypothesesDump> dump(new CHypothesesDump);
	std::vector<TestImages::CCardScene> scenes;
	for (uint64_t seed = 1; seed <= 16; seed++) {
		scenes.push_back(photograph(seed));
		const CPtr<CImageHypothesesDump> imageDump =
		    processor.GetHypothesesDump(TestImages::ColorImage(scenes.back().Image).Ptr(),
		                                {TestImages::RoundedCorners(scenes.back().Corners)});
		// One hypothesis for each of the five bars, those of no field included, so class 0 gets
		// examples too.
		ASSERT_EQ(imageDump->GetHypothesesCount(), static_cast<int>(faceBars.size())) << "seed " << seed;
		// Hypotheses are placed on the cropped page and not on the photograph, so barOf needs this
		// size for its scaling.
		const LObj::CSize page =
		    imageDump->GetContext()->GetCurrentImageContext()->GetPageContext(0)->GetCroppedImageSize();
		for (int k = 0; k < imageDump->GetHypothesesCount(); k++) {
			const CFaceBar* bar = barOf(*imageDump->GetHypothesis(k), page);
			ASSERT_NE(bar, nullptr) << "seed " << seed << ", hypothesis " << k;
			imageDump->SetClass(k, bar->Label);
		}
		dump->AddInformation(imageDump.Ptr());
	}
	CMLHypothesesClassifier classifier;
	// The configuration has to be set first: both LoadData and Train depend on it.
	classifier.InitializeForTraining(processor.CreateClassifierConfiguration());
	classifier.LoadData(model->GetHypothesesClassifierData().Ptr());
	LObj::CTextStream log;
	EXPECT_GT(classifier.Train(CClassifierTrainingData(dump.Ptr(), &log, nullptr, HC_GradientBoosting, false))
	              .First,
	          0.9);
	// Replaces the empty data with the trained model before the document model is written, since
	// the reader below works from the file alone.
	model->SetHypothesesClassifierData(classifier.StoreData().Ptr());

	TestSupport::CPatternsFolder folder{"id-reader-ml-classifier"};
	// The file's base name is the name later passed to the reader's Initialize.
	folder.Write("IDReader/Test.pat", TestSupport::WriteObjectToString(model.Ptr()));
	const CPtr<Image::IIDReader> reader =
	    LObj::CheckedCast<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
	ASSERT_NE(reader, nullptr);
	// Seed 100 lies outside the 1 to 16 used for training.
	reader->Initialize(L"Test");
	// A photograph of the dump and one the classifier never saw.
	for (const TestImages::CCardScene& scene : {scenes[0], photograph(100)}) {
		const CPtr<Image::IIDReaderResult> result = reader->ProcessImage(
		    TestImages::ColorImage(scene.Image).Ptr(), {TestImages::RoundedCorners(scene.Corners)});
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->GetDocumentName(), L"Test");
		// Each field once, where its bar lies on the photograph.
		const cv::Point2f faceCorners[] = {{0, 0}, {856, 0}, {856, 540}, {0, 540}};
		// Maps face coordinates to the photograph; the two corner lists are paired by index, so
		// both must run in the same order.
		const cv::Mat toScene = cv::getPerspectiveTransform(faceCorners, scene.Corners.data());
		std::map<std::wstring, int> seen;
		for (int i = 0; i < result->GetFieldsCount(); i++) {
			const Image::IFieldInformation* field = result->GetField(i);
			const std::wstring name = field->GetName().c_str();
			seen[name]++;
			const auto bar = std::find_if(faceBars.begin(), faceBars.end(), [&](const CFaceBar& b) {
				// The null test comes first because comparing a std::wstring with a null pointer
				// is undefined.
				return b.Field != nullptr && name == b.Field;
			});
			ASSERT_NE(bar, faceBars.end())
			    << "a field named " << LObj::Utf8FromUnicode(field->GetName().c_str());
			std::vector<cv::Point2f> centre{{static_cast<float>(bar->Rect.x + bar->Rect.width / 2),
			                                 static_cast<float>(bar->Rect.y + bar->Rect.height / 2)}};
			// For Number the face centre is (230, 80). Under perspective the image of a centre
			// differs slightly from the mean of the imaged corners, which the tolerance below has
			// to absorb.
			cv::perspectiveTransform(centre, centre, toScene);
			double x = 0;
			double y = 0;
			for (int c = 0; c < 4; c++) {
				const CFPoint corner = field->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
				x += corner.x / 4;
				y += corner.y / 4;
			}
			EXPECT_LT(std::hypot(x - centre[0].x, y - centre[0].y), 6.0)
			    << LObj::Utf8FromUnicode(field->GetName().c_str());
		}
		// The loop checks only fields that were returned; comparing the counts also catches a
		// missing field or one read twice.
		EXPECT_EQ(seen, (std::map<std::wstring, int>{{L"Number", 1}, {L"Name", 1}, {L"Expiry", 1}}));
	}
}

} // namespace
