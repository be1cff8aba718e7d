// The FAST detector: its scale and input size, the network run on networks whose maps the test
// paints into the image, the kernel-map post-processing on painted maps, the metaparameters in the
// network file; and the text-detector builder.

#include "CRAFTDetectorTestAccess.h"
#include "CRAFTScoreMaps.h"
#include "CRAFTTextDetector.h"
#include "FASTPostprocessing.h"
#include "FASTTextDetector.h"
#include "FASTTextMetaparams.h"
#include "TextDetectorBuilder.h"
#include "TextObjectsTestSupport.h"
#include "WordMatching.h"

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Image {

class CFASTTextDetectorTestAccess
{
public:
	static LObj::CSize InputSize(LObj::rational scale, LObj::CSize size, const CFASTTextMataparms& metaparams)
	{
		return CFASTTextDetector(scale).calculateImageSizeForDetection(size, &metaparams);
	}
	static LObj::rational Scale(const CFASTTextDetector& detector) { return detector.sourceScale; }
};

class CFASTPostproseccorTestAccess
{
public:
	static LObj::CArray<CFASTDetectionResult> Words(const CFASTPostproseccor& processor)
	{
		return processor.ectractWordsAreas();
	}
	static double Quality(const CFASTPostproseccor& processor, bool kernel,
	                      const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
	{
		return processor.estimateWordQuality(kernel ? processor.kernelMap.Ptr() : processor.textMap.Ptr(),
		                                     quadrangle);
	}
	static Cobalt::Geometry::CFixedPolygon<4> Inflate(const CFASTPostproseccor& processor,
	                                                  const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                                                  bool vertical)
	{
		return processor.inflateWordArea(quadrangle, 0.3, vertical);
	}
	static const IImage* Map(const CFASTPostproseccor& processor, bool kernel)
	{
		return kernel ? processor.kernelMap.Ptr() : processor.textMap.Ptr();
	}
};

} // namespace Image

namespace {

using Cobalt::Geometry::CFixedPolygon;
using Image::CFASTPostproseccor;
using Image::CFASTPostproseccorTestAccess;
using Image::CFASTTextDetector;
using Image::CFASTTextMataparms;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CRect;
using LObj::CSize;
using LObj::rational;
using TestSupport::ExpectInternalError;
using TextDetectionTests::CCRAFTScoreMaps;
using TextDetectionTests::CornersOf;
using TextDetectionTests::QuadOf;
using TextDetectionTests::TCorners;

constexpr auto kernel = CCRAFTScoreMaps::Region;
constexpr auto text = CCRAFTScoreMaps::Affinity;

CPtr<CFASTTextMataparms> metaparams()
{
	return CPtr<CFASTTextMataparms>(new CFASTTextMataparms);
}

// The chain of one step from a source of `source` pixels to the maps.
CPtr<Image::ICompoundCoordinatesConverter> chainTo(const CCRAFTScoreMaps& maps, CSize source)
{
	const CPtr<Image::ICompoundCoordinatesConverter> chain = Image::CreateConverter();
	chain->Append(
	    Image::CreateConvertersCreator()->CreateResizeConverter(source, {maps.Width(), maps.Height()}).Ptr());
	return chain;
}

CFASTPostproseccor processorOf(const CCRAFTScoreMaps& maps, CSize source = {})
{
	if (source.cx == 0) {
		source = CSize(maps.Width(), maps.Height());
	}
	return CFASTPostproseccor(metaparams().Ptr(), maps.Blob(), chainTo(maps, source).Ptr());
}

// A patterns folder that holds the FAST network and the CRAFT one, both scripted.
class FASTDetectorTest : public testing::Test
{
protected:
	TestSupport::CPatternsFolder folder{"FASTDetector"};

	FASTDetectorTest()
	{
		install(*CnnTest::ScriptedMapsNetwork(1, {0, 1}, metaparams().Ptr()));
		const CPtr<LObj::IObject> craft = LObj::DoCreateObject(L"Image.Analysis.FindText.CRAFTMetaparams");
		CnnTest::WriteModelFile(*CnnTest::ScriptedMapsNetwork(2, {0, 1}, craft.Ptr()),
		                        (folder.Root() / "CRAFTdistilated.cnnmodel").wstring());
	}
	void install(const Image::Cnn::CNetworkStorage& network)
	{
		CnnTest::WriteModelFile(network, (folder.Root() / "Image.FASTTextDetector.cnnmodel").wstring());
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
};

TEST_F(FASTDetectorTest, ScalesAndInputSizes)
{
	struct CCase
	{
		CSize Size;
		int TextSize;
		rational Scale;
		CSize Input;
	};
	const CCase cases[] = {
	    // The shorter side 2480 exceeds 2160: 2160 x 3055, aligned to 2176 x 3040.
	    {{2480, 3508}, -1, rational(2160, 2480), {2176, 3040}},
	    {{3508, 2480}, -1, rational(2160, 2480), {3040, 2176}},
	    // 11 / 22, 250,000 pixels: no doubling.
	    {{1000, 1000}, 22, rational(1, 2), {512, 512}},
	    // 90,000 pixels are doubled.
	    {{300, 300}, 11, rational(2), {608, 608}},
	    {{10, 10}, -1, rational(2), {32, 32}},
	    // Within the limits and above the smallest area: unchanged.
	    {{1000, 800}, -1, rational(1), {992, 800}},
	};
	for (const CCase& c : cases) {
		const rational scale = CFASTTextDetector::CalculateSourceImageScale(c.Size, c.TextSize);
		EXPECT_EQ(scale, c.Scale) << c.Size.cx << " x " << c.Size.cy;
		EXPECT_EQ(Image::CFASTTextDetectorTestAccess::InputSize(scale, c.Size, *metaparams()), c.Input)
		    << c.Size.cx << " x " << c.Size.cy;
	}
	TestSupport::ExpectCheckError(
	    [] {
		    CFASTTextDetector::CalculateSourceImageScale({100, 100}, 0);
	    },
	    LObj::ERR_DIVIDE_ZERO);
	ExpectInternalError(
	    [] {
		    Image::CFASTTextDetectorTestAccess::InputSize(0, {100, 100}, *metaparams());
	    },
	    "numerator() > 0");
}

// Words drawn in the scripted network's colours: the text map is 1 where red is 0, the kernel map
// where green is 0. Each word is a text box with its kernel shrunk across and along the line.
cv::Mat wordsImage(cv::Size size, const std::vector<cv::Rect>& words)
{
	cv::Mat image(size, CV_8UC3, cv::Scalar(255, 255, 255));
	for (const cv::Rect& word : words) {
		// Channel 0 of the network takes red: kernel pixels lack red, text pixels green.
		image(word).setTo(cv::Scalar(255, 0, 255));
		const int margin = word.height * 3 / 20;
		image(cv::Rect(word.x + margin, word.y + margin, word.width - 2 * margin, word.height - 2 * margin))
		    .setTo(cv::Scalar(255, 0, 0));
	}
	return image;
}

TEST_F(FASTDetectorTest, WordsComeBackInSourceCoordinates)
{
	// Two words whose text areas touch, and one alone.
	const std::vector<cv::Rect> words = {{100, 100, 200, 40}, {300, 100, 150, 40}, {200, 300, 300, 60}};
	const cv::Mat image = wordsImage({1000, 800}, words);
	for (const CSize& size : {CSize(1000, 800), CSize(992, 800)}) {
		cv::Mat sized;
		cv::resize(image, sized, cv::Size(size.cx, size.cy), 0, 0, cv::INTER_NEAREST);
		const double sx = double(size.cx) / 1000;
		CFASTTextDetector detector(CFASTTextDetector::CalculateSourceImageScale(size, -1));
		const CPtr<Image::IDetectedObjects> objects =
		    detector.DetectText(TestImages::ColorImage(sized).Ptr());
		ASSERT_EQ(objects->Count(), 3) << size.cx;
		for (const cv::Rect& word : words) {
			const cv::Rect box(static_cast<int>(word.x * sx), word.y, static_cast<int>(word.width * sx),
			                   word.height);
			EXPECT_EQ(
			    TextDetectionTests::MatchingObjects(*objects, TextDetectionTests::WordQuadOf(box)).size(), 1u)
			    << size.cx << " " << word;
		}
	}
}

// Black-and-white pages go to the network as gray images (its filler takes no other).
TEST_F(FASTDetectorTest, BlackAndWhitePagesAreReadAsGray)
{
	cv::Mat gray(400, 600, CV_8UC1, cv::Scalar(255));
	gray(cv::Rect(100, 100, 300, 40)).setTo(0);
	gray(cv::Rect(100, 200, 200, 60)).setTo(0);
	CFASTTextDetector detector(1);
	const CPtr<Image::IDetectedObjects> fromGray = detector.DetectText(TestImages::GrayImage(gray).Ptr());
	const CPtr<Image::IDetectedObjects> fromBlackAndWhite =
	    detector.DetectText(TestImages::FromMask(gray < 128).Ptr());
	ASSERT_EQ(fromGray->Count(), 2);
	ASSERT_EQ(fromBlackAndWhite->Count(), 2);
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(CornersOf(fromBlackAndWhite->Item(i)->Quadrangle()),
		          CornersOf(fromGray->Item(i)->Quadrangle()));
	}
}

TEST_F(FASTDetectorTest, NetworkFileAndBadInput)
{
	CFASTTextDetector detector(1);
	ExpectInternalError([&] { detector.DetectText(nullptr); }, "image != nullptr");

	// Metaparameters of version 1 are refused as the network loads.
	LObj::CArray<unsigned char> bytes =
	    CnnTest::StoredModel(*CnnTest::ScriptedMapsNetwork(1, {0, 1}, metaparams().Ptr()));
	const std::string className = "Image.Analysis.FASTText.Metaparams";
	const std::string image(bytes.begin(), bytes.end());
	const size_t at = image.rfind(className);
	ASSERT_NE(at, std::string::npos);
	bytes[static_cast<int>(at + className.size())] = 1;
	folder.Write("Image.FASTTextDetector.cnnmodel", std::string(bytes.begin(), bytes.end()));
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	TestSupport::ExpectCheckError([&] { detector.DetectText(TestImages::WhiteImage(64, 64).Ptr()); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION);

	// Metaparameters of another class.
	const CPtr<LObj::IObject> craft = LObj::DoCreateObject(L"Image.Analysis.FindText.CRAFTMetaparams");
	install(*CnnTest::ScriptedMapsNetwork(1, {0, 1}, craft.Ptr()));
	ExpectInternalError([&] { detector.DetectText(TestImages::WhiteImage(64, 64).Ptr()); },
	                    "metaparams != nullptr");
	ExpectInternalError(
	    [] {
		    CFASTTextDetector::CalculateSourceImageScale({64, 64}, -1);
	    },
	    "metaparams != nullptr");

	// A network of three channels.
	install(*CnnTest::ScriptedMapsNetwork(1, {0, 1, 2}, metaparams().Ptr()));
	const cv::Mat white(64, 64, CV_8UC3, cv::Scalar(255, 255, 255));
	ExpectInternalError([&] { detector.DetectText(TestImages::ColorImage(white).Ptr()); },
	                    "GetChannelsCount() == 2");
}

// The mean of 1 - level / 255 over the map pixels that the quadrangle contains, level being the
// map's byte for the painted value.
double meanProbability(const CCRAFTScoreMaps& maps, CCRAFTScoreMaps::TChannel channel,
                       const CFixedPolygon<4>& quadrangle)
{
	double sum = 0;
	int count = 0;
	for (int y = 0; y < maps.Height(); y++) {
		for (int x = 0; x < maps.Width(); x++) {
			if (quadrangle.Contains(CPoint(x, y))) {
				const float value = maps.At(channel, x, y);
				sum += static_cast<int>(std::clamp(255.f * value, 0.f, 255.f));
				count++;
			}
		}
	}
	return sum / (255.0 * count);
}

TEST(FASTPostprocessing, KernelsGroupedIntoWords)
{
	struct CCase
	{
		const char* Name;
		std::vector<CRect> Texts;
		// Parts of the texts taken away again.
		std::vector<CRect> Holes;
		std::vector<CRect> Kernels;
		// Per word: the bounding rectangles of its text and kernel quadrangles before growing.
		std::vector<std::pair<CRect, CRect>> Words;
	};
	const CCase cases[] = {
	    {"no kernel centre in the text rectangle", {{10, 10, 60, 30}}, {}, {{70, 10, 90, 30}}, {}},
	    // The kernel's centre (49, 20) lies in both texts' rectangles. The upper text comes first but
	    // covers 8 of its 22 columns; the lower one covers 12 and claims it.
	    {"the first text covering half claims the kernel",
	     {{10, 10, 50, 30}, {30, 2, 90, 6}, {52, 2, 90, 35}},
	     {},
	     {{38, 15, 60, 25}},
	     {{{10, 10, 50, 30}, {38, 15, 60, 25}}}},
	    {"exactly half is enough",
	     {{10, 10, 90, 30}},
	     {{20, 20, 60, 25}},
	     {{20, 15, 60, 25}},
	     {{{10, 10, 90, 30}, {20, 15, 60, 25}}}},
	    {"one pixel less than half is not",
	     {{10, 10, 90, 30}},
	     {{20, 20, 60, 25}, {20, 19, 21, 20}},
	     {{20, 15, 60, 25}},
	     {}},
	    {"a kernel one pixel thin is never claimed", {{10, 10, 60, 30}}, {}, {{20, 20, 50, 21}}, {}},
	    {"one kernel: the whole text",
	     {{10, 10, 90, 30}},
	     {},
	     {{20, 15, 80, 25}},
	     {{{10, 10, 90, 30}, {20, 15, 80, 25}}}},
	    {"three kernels: the text cut to each",
	     {{10, 10, 90, 30}},
	     {},
	     {{12, 14, 30, 26}, {35, 14, 55, 26}, {60, 14, 88, 26}},
	     {{{12, 14, 30, 26}, {12, 14, 30, 26}},
	      {{35, 14, 55, 26}, {35, 14, 55, 26}},
	      {{60, 14, 88, 26}, {60, 14, 88, 26}}}},
	};
	for (const CCase& c : cases) {
		CCRAFTScoreMaps maps(100, 40);
		for (const CRect& rect : c.Texts) {
			maps.Fill(text, rect, 0.9f);
		}
		for (const CRect& rect : c.Holes) {
			maps.Fill(text, rect, 0.f);
		}
		for (const CRect& rect : c.Kernels) {
			maps.Fill(kernel, rect, 1.f);
		}
		const LObj::CArray<Image::CFASTDetectionResult> words =
		    CFASTPostproseccorTestAccess::Words(processorOf(maps));
		ASSERT_EQ(words.Size(), static_cast<int>(c.Words.size())) << c.Name;
		for (int w = 0; w < words.Size(); w++) {
			const auto& [textRect, kernelRect] = c.Words[static_cast<size_t>(w)];
			EXPECT_EQ(words[w].TextQuadrangle.GetRect(), textRect) << c.Name << " " << w;
			EXPECT_EQ(words[w].KernelQuadrangle.GetRect(), kernelRect) << c.Name << " " << w;
			EXPECT_FALSE(words[w].IsVertical);
			// One kernel: the text map's mean over the text; several: the kernel map's over the kernel.
			const bool several = c.Words.size() > 1;
			EXPECT_DOUBLE_EQ(words[w].Quality,
			                 meanProbability(maps, several ? kernel : text,
			                                 several ? words[w].KernelQuadrangle : words[w].TextQuadrangle))
			    << c.Name;
		}
	}
}

TEST(FASTPostprocessing, WordsGrowAcrossTheirLineAndSmallOnesAreDropped)
{
	CCRAFTScoreMaps maps(120, 80);
	// 100 x 10 (horizontal) and 10 x 40 (vertical), each with a kernel of its own.
	maps.Fill(text, {10, 10, 110, 20}, 1.f);
	maps.Fill(kernel, {20, 12, 100, 18}, 1.f);
	maps.Fill(text, {10, 30, 20, 70}, 1.f);
	maps.Fill(kernel, {12, 35, 18, 65}, 1.f);
	const CFASTPostproseccor processor = processorOf(maps);
	const CFixedPolygon<4> tenThick = QuadOf({{10, 10}, {109, 10}, {109, 20}, {10, 20}});
	EXPECT_EQ(CornersOf(CFASTPostproseccorTestAccess::Inflate(processor, tenThick, false)),
	          TCorners({{10, 8}, {109, 8}, {109, 22}, {10, 22}}));
	EXPECT_EQ(CornersOf(CFASTPostproseccorTestAccess::Inflate(
	              processor, QuadOf({{10, 30}, {20, 30}, {20, 70}, {10, 70}}), true)),
	          TCorners({{8, 30}, {22, 30}, {22, 70}, {8, 70}}));

	const CPtr<Image::IDetectedObjects> objects = CFASTPostproseccor(processor).Process();
	ASSERT_EQ(objects->Count(), 2);
	// The horizontal word grew in height only, the vertical one in width only.
	const CRect horizontal = objects->Item(0)->Rect();
	EXPECT_EQ(horizontal.Width(), 100);
	EXPECT_GT(horizontal.Height(), 10);
	const CRect vertical = objects->Item(1)->Rect();
	EXPECT_EQ(vertical.Height(), 40);
	EXPECT_GT(vertical.Width(), 10);

	// The same words from a source of half the size: the kernels' smaller sides come to 3 source
	// pixels (6 grown input pixels), below the smallest side of 4.
	CCRAFTScoreMaps thin(120, 80);
	thin.Fill(text, {10, 10, 110, 20}, 1.f);
	thin.Fill(kernel, {20, 13, 100, 18}, 1.f);
	EXPECT_EQ(processorOf(thin).Process()->Count(), 1);
	EXPECT_EQ(processorOf(thin, {60, 40}).Process()->Count(), 0);
}

TEST(FASTPostprocessing, QualityAndMapLevels)
{
	CCRAFTScoreMaps maps(40, 20);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float values[] = {-0.5f, 0.f, 0.5f, 1.f, 2.f, nan};
	const int levels[] = {255, 255, 128, 0, 0, 255};
	for (int i = 0; i < 6; i++) {
		maps.At(text, i, 0) = values[i];
	}
	maps.Fill(text, {5, 5, 35, 15}, 0.5f);
	const CFASTPostproseccor processor = processorOf(maps);
	const cv::Mat map = TestImages::MatOf(CFASTPostproseccorTestAccess::Map(processor, false));
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(map.at<uint8_t>(0, i), levels[i]) << values[i];
	}
	// The mean over the pixels the quadrangle contains, against a plain count of the same pixels.
	const CFixedPolygon<4> slanted = QuadOf({{3, 3}, {30, 6}, {33, 17}, {6, 14}});
	double sum = 0;
	int count = 0;
	for (int y = 0; y < 20; y++) {
		for (int x = 0; x < 40; x++) {
			if (slanted.Contains(CPoint(x, y))) {
				sum += 255 - map.at<uint8_t>(y, x);
				count++;
			}
		}
	}
	EXPECT_DOUBLE_EQ(CFASTPostproseccorTestAccess::Quality(processor, false, slanted), sum / (255.0 * count));
	// A smaller side below 2.
	EXPECT_EQ(
	    CFASTPostproseccorTestAccess::Quality(processor, false, QuadOf({{5, 5}, {30, 5}, {30, 6}, {5, 6}})),
	    0);

	// A text quadrangle of a smaller side below 2 keeps its word (with quality 0).
	CCRAFTScoreMaps flat(60, 20);
	flat.Fill(text, {5, 8, 55, 10}, 1.f);
	flat.Fill(kernel, {10, 8, 50, 11}, 1.f);
	const LObj::CArray<Image::CFASTDetectionResult> words =
	    CFASTPostproseccorTestAccess::Words(processorOf(flat));
	ASSERT_EQ(words.Size(), 1);
	EXPECT_EQ(words[0].Quality, 0);

	// A uniform word of probability 0.9 is one component.
	CCRAFTScoreMaps uniform(60, 30);
	uniform.Fill(text, {5, 5, 55, 25}, 0.9f);
	uniform.Fill(kernel, {10, 10, 50, 20}, 0.9f);
	EXPECT_EQ(CFASTPostproseccorTestAccess::Words(processorOf(uniform)).Size(), 1);
}

TEST(FASTPostprocessing, BadOutputsAreRefused)
{
	CCRAFTScoreMaps maps(40, 20);
	const CPtr<Image::ICompoundCoordinatesConverter> chain = chainTo(maps, {40, 20});
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	ExpectInternalError([&] { CFASTPostproseccor(nullptr, maps.Blob(), chain.Ptr()); },
	                    "metaparams != nullptr");
	ExpectInternalError([&] { CFASTPostproseccor(metaparams().Ptr(), maps.Blob(), nullptr); },
	                    "converter != nullptr");
	ExpectInternalError([&] { CFASTPostproseccor(metaparams().Ptr(), nullptr, chain.Ptr()); },
	                    "blob != nullptr");
	const CPtr<KelpML::CDnnBlob> threeChannels =
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, 20, 40, 3);
	ExpectInternalError([&] { CFASTPostproseccor(metaparams().Ptr(), threeChannels, chain.Ptr()); },
	                    "GetChannelsCount() == 2");
	// Maps of another size than the network input.
	ExpectInternalError(
	    [&] { CFASTPostproseccor(metaparams().Ptr(), CCRAFTScoreMaps(20, 20).Blob(), chain.Ptr()); },
	    "GetChannelsCount() == 2");
}

TEST_F(FASTDetectorTest, BuilderPicksTheDetector)
{
	const auto builder = LObj::CheckedCast<Image::ITextDetectorBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
	ASSERT_NE(builder, nullptr);
	EXPECT_FALSE(builder->Check());
	ExpectInternalError([&] { builder->Build(); }, "Check()");
	builder->SetSourceImageSize({1, 1});
	EXPECT_TRUE(builder->Check());
	builder->SetSourceImageSize({1000, 0});
	EXPECT_FALSE(builder->Check());

	struct CCase
	{
		int Source;
		int Content;
		bool Craft;
		// The preset's region threshold: 0.65 for receipts, 0.6 for A4 pages.
		double RegionThreshold;
	};
	const CCase cases[] = {{3, 11, false, 0}, {0, 7, true, 0.65}, {0, 11, true, 0.6},
	                       {0, 0, true, 0.6}, {1, 7, false, 0},   {2, 0, false, 0}};
	for (const CCase& c : cases) {
		builder->SetSourceImageSize({3000, 3000});
		builder->SetImageSource(static_cast<Image::TImageSource>(c.Source));
		builder->SetImageContent(static_cast<Image::TImageContent>(c.Content));
		builder->SetTextSize(42);
		const CPtr<Image::ITextDetector> detector = builder->Build();
		const auto* craft = dynamic_cast<const Image::CCRAFTDetector*>(detector.Ptr());
		ASSERT_EQ(craft != nullptr, c.Craft) << c.Source << " " << c.Content;
		if (c.Craft) {
			const Image::CCRAFTDetectorParams& params = Image::CCRAFTDetectorTestAccess::Params(*craft);
			EXPECT_EQ(params.RegionThreshold, c.RegionThreshold) << c.Content;
			// 14 or 21 over the text size.
			EXPECT_EQ(params.SourceScale, rational(c.Content == 7 ? 21 : 14, 42));
		} else {
			EXPECT_EQ(
			    Image::CFASTTextDetectorTestAccess::Scale(dynamic_cast<const CFASTTextDetector&>(*detector)),
			    rational(11, 42));
		}
	}
	// A new builder with only the size set builds FAST, at the scale of an unknown text size.
	const auto fresh = LObj::CheckedCast<Image::ITextDetectorBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
	fresh->SetSourceImageSize({1000, 1000});
	EXPECT_EQ(
	    Image::CFASTTextDetectorTestAccess::Scale(dynamic_cast<const CFASTTextDetector&>(*fresh->Build())),
	    rational(1));
	fresh->SetTextSize(0);
	TestSupport::ExpectCheckError([&] { fresh->Build(); }, LObj::ERR_DIVIDE_ZERO);
}

} // namespace
