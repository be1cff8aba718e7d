// The find-text generator with the model package's identity-card network on the held-out rendered
// identity card faces its figures are measured on (seeds 710000 to 710011), alone and in a reader
// processor that cuts the faces out of photographs seen in perspective.

#include <FindTextGenerator.h>
#include <FindTextHypothesis.h>

#include <HeuristicClassifierData.h>
#include <IDReaderUtils.h>
#include <Processor.h>

#include <ImageServicesFacades.h>
#include <ModelPackage.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;
using CQuadrangle = LObj::CVector<CFPoint, 4>;

constexpr int FirstSeed = 710000;
constexpr int FaceCount = 12;

// One page with one field, read with the find-text generator and the heuristic classifier.
CPtr<CDocumentModel> cardModel()
{
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"Name", 0, false, false))}));
	// The generator goes in by its registered name, the same one the first test hands to
	// DoCreateObject. One plain field on page 0 is enough, because the tests look at where
	// hypotheses lie and not at how they are classified.
	CPtr<CDocumentModel> model(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {FindTextGeneratorName}));
	model->SetHypothesesClassifierData(CPtr<CHeuristicClassifierData>(new CHeuristicClassifierData).Ptr());
	return model;
}

const std::vector<cv::Mat>& heldOutFaces()
{
	// Rendering happens once, on the first call, and both tests share the result. Copying a
	// cv::Mat shares its pixels, so a test that drew on a face would change it for the other test.
	static const std::vector<cv::Mat> faces = [] {
		const TextRender::CTextRenderer renderer;
		std::vector<cv::Mat> rendered;
		for (int i = 0; i < FaceCount; i++) {
			rendered.push_back(renderer.Render(TextRender::TKind::IdFace, FirstSeed + i).Image);
		}
		return rendered;
	}();
	return faces;
}

// Corners are paired by index, so the same quadrangle started from another corner fails. A
// tolerance of 0 demands exact equality.
void expectNear(const CQuadrangle& actual, const CQuadrangle& expected, double tolerance)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "corner " << i;
		EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "corner " << i;
	}
}

class FindTextTrainedNetworkTest : public testing::Test
{
protected:
	static void SetUpTestSuite() { ModelPackage::UsePatterns(); }
};

// Each face cut out whole to the generator's page size, as the reader cuts a card.
TEST_F(FindTextTrainedNetworkTest, OneHypothesisPerAreaOfTheDetectorsOwnFindText)
{
	const CPtr<CDocumentModel> model = cardModel();
	const CPtr<CContext> context(new CContext);
	const CPtr<CFindTextGenerator> generator =
	    LObj::CheckedCast<CFindTextGenerator>(LObj::DoCreateObject(FindTextGeneratorName));
	generator->Initialize(context.Ptr(), model.Ptr());
	const auto params = LObj::CastOrFail<Image::ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	// The detector has to run the network the generator uses, or the areas compared below would
	// differ in number and place.
	params->SetNetType(Image::ISegLinksDetectorParams::NT_IDsMnv2);
	Image::CSegLinksDetector detector;
	detector.Initialize(params.Ptr());

	int areasCount = 0;
	for (int i = 0; i < FaceCount; i++) {
		SCOPED_TRACE(FirstSeed + i);
		const cv::Mat& face = heldOutFaces()[i];
		const CPtr<Image::IImage> original = TestImages::ColorImage(face);
		const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const CPtr<Image::IImage> page = Utils::CropByQuadrangle(
		    original.Ptr(), converter.Ptr(), {{0, 0}, {face.cols, 0}, {face.cols, face.rows}, {0, face.rows}},
		    generator->GetExpectedImageSize());
		CPtr<CImageContext> imageContext(new CImageContext(original.Ptr()));
		imageContext->AddPageContext(
		    CPtr<CPageContext>(
		        new CPageContext({{0, 0}, {face.cols, 0}, {face.cols, face.rows}, {0, face.rows}}, nullptr,
		                         page.Ptr(), converter.Ptr()))
		        .Ptr());
		// GenerateHypotheses receives only an output array, so the page reaches it through the
		// context. The image context must be set before that call and replaced for each face.
		context->SetCurrentImageContext(imageContext.Ptr());

		LObj::CArray<Image::CSegLinksTextArea> areas;
		detector.FindText(page.Ptr(), areas);
		CFieldHypotheses hypotheses;
		generator->GenerateHypotheses(hypotheses);
		ASSERT_EQ(hypotheses.Size(), areas.Size());
		for (int k = 0; k < areas.Size(); k++) {
			EXPECT_EQ(hypotheses[k]->GetPageIndex(), 0);
			// Generator and detector get the same page, so hypothesis k must repeat area k exactly
			// and in the same order.
			expectNear(hypotheses[k]->GetQuadrangleOnPage(), HypothesisCornersOf(areas[k].Quadrangle), 0);
		}
		areasCount += areas.Size();
	}
	// The network finds a dozen words or more on a face.
	EXPECT_GE(areasCount, FaceCount * 10);
}

// The faces warped into 1600 x 1200 photographs; the processor cuts each back out by its corners.
TEST_F(FindTextTrainedNetworkTest, QuadranglesOnTheOriginalAreThePageConvertersWayBack)
{
	const LObj::CVector<LObj::CPoint, 4> corners{{210, 160}, {1380, 230}, {1330, 1010}, {170, 930}};
	CProcessor processor;
	processor.Initialize(cardModel().Ptr());
	int hypothesesCount = 0;
	for (int i = 0; i < FaceCount; i++) {
		SCOPED_TRACE(FirstSeed + i);
		const cv::Mat& face = heldOutFaces()[i];
		// The corners run top left, top right, bottom right, bottom left, as in the photograph's
		// corner list. getPerspectiveTransform pairs the points by index, so both lists must keep
		// this order.
		const cv::Point2f from[] = {
		    {0, 0}, {float(face.cols), 0}, {float(face.cols), float(face.rows)}, {0, float(face.rows)}};
		cv::Point2f to[4];
		for (int c = 0; c < 4; c++) {
			to[c] = cv::Point2f(float(corners[c].x), float(corners[c].y));
		}
		// The photograph must be allocated and filled before the warp: BORDER_TRANSPARENT leaves
		// pixels outside the face as they are, so this colour stays as the background. cv::Mat
		// takes rows first, hence 1200 before 1600.
		cv::Mat photograph(1200, 1600, CV_8UC3, cv::Scalar(90, 110, 70));
		cv::warpPerspective(face, photograph, cv::getPerspectiveTransform(from, to), photograph.size(),
		                    cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

		CProcessor::CPageQuadrangles pages;
		pages.Add(corners);
		const CPtr<CImageHypothesesDump> dump =
		    processor.GetHypothesesDump(TestImages::ColorImage(photograph).Ptr(), pages);
		ASSERT_NE(dump, nullptr);
		const CPageContext& page = *dump->GetContext()->GetCurrentImageContext()->GetPageContext(0);
		for (int k = 0; k < dump->GetHypothesesCount(); k++) {
			const IFieldHypothesis& hypothesis = *dump->GetHypothesis(k);
			// A copy, since ConvertPoint rewrites the point it is given. With true it goes from
			// the page back to the photograph.
			CQuadrangle expected = hypothesis.GetQuadrangleOnPage();
			for (int c = 0; c < 4; c++) {
				page.GetConverter()->ConvertPoint(expected[c], true);
			}
			expectNear(hypothesis.GetQuadrangleOnOriginal(), expected, 1e-6);
		}
		hypothesesCount += dump->GetHypothesesCount();
	}
	// Without hypotheses the inner loop would check nothing and still pass; requiring 120 over the
	// twelve faces rules that out.
	EXPECT_GE(hypothesesCount, FaceCount * 10);
}

} // namespace
