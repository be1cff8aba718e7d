// The image source classifier's steps on a test model class of fixed probabilities and a network of
// fixed scores, stored in a patterns folder searched before the repository's model package (which
// gives the EXIF encoders).

#include <ImageSourceClassifier.h>

#include <ClassifierTestNetworks.h>
#include <ExifJpeg.h>
#include <InternalErrors.h>
#include <ModelPackage.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <ImageAnalysisPatternsManager.h>

#include <Image/ImageFiles.h>

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Image::CImageSourceResult;
using Image::CImageSourceStepResult;
using LObj::CPtr;

// Answers its preferred class and probabilities, whatever the vector; remembers the last vector.
class CFixedModel : public KelpML::IModel
{
public:
	int PreferredClass = 0;
	std::vector<double> Probabilities;
	// Static because the classifier runs its own instance, loaded from a file, which the test has
	// no access to. Classify being const, it could not write to an ordinary member either.
	static inline std::vector<float> LastVector;

	int GetClassCount() const override { return static_cast<int>(Probabilities.size()); }
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override
	{
		// Copied, since the description only points at values that belong to the caller.
		LastVector.assign(data.Values, data.Values + data.Size);
		result.PreferredClass = PreferredClass;
		result.Probabilities.DeleteAll();
		for (const double probability : Probabilities) {
			result.Probabilities.Add(KelpML::CClassificationProbability(probability));
		}
		return true;
	}
	// One routine for both directions. On storing, count is the current size and the resize
	// changes nothing; on loading, count is overwritten from the archive and the resize makes room
	// before the values are read. The order of the calls is the file format.
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		archive.Serialize(PreferredClass);
		int count = static_cast<int>(Probabilities.size());
		archive.Serialize(count);
		Probabilities.resize(count);
		for (double& probability : Probabilities) {
			archive.Serialize(probability);
		}
	}
};
// The class is registered by name so that a stored model can be created again when the classifier
// loads it.
KELPML_REGISTER_MODEL(CFixedModel, "Test.ImageSource.FixedModel");

class ImageSourceClassifierTest : public testing::Test
{
protected:
	// Both members are interfaces of the same object. `debug` is cast from `classifier`, so
	// `classifier` has to be declared first.
	ImageSourceClassifierTest()
	    : classifier(LObj::CheckedCast<Image::IImageSourceClassifier>(
	          LObj::DoCreateObject(L"Image.Analysis.ImageSourceClassifier"))),
	      debug(LObj::CheckedCast<Image::IDebugSourceClassifier>(classifier))
	{
		ModelPackage::UsePatterns(folder.Root().wstring());
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	~ImageSourceClassifierTest() override { Image::CImageAnalysisPatternsManager::ReleaseObject(); }

	void storeModel(const char* file, int preferred, std::vector<double> probabilities)
	{
		LObj::CPtr<CFixedModel> fixed = new CFixedModel;
		fixed->PreferredClass = preferred;
		fixed->Probabilities = std::move(probabilities);
		LObj::CPtr<KelpML::IModel> model = fixed.Ptr();
		LObj::CFile stored(folder.Path(file), LObj::OF_CreateForWriting);
		LObj::CArchive archive(&stored, LObj::CArchive::store);
		KelpML::SerializeModel(archive, model);
		// The archive is closed before the file so that what it still buffers gets written. The
		// manager is released after that, or the next classification could go on with the model
		// loaded before.
		archive.Close();
		stored.Close();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	void storeNetwork(const std::vector<float>& scores)
	{
		// The network has eleven inputs, the whole image and ten crops. None has a probe, so the
		// pixels do not matter and the output is exactly `scores`.
		std::vector<ClassifierTest::CImageInput> inputs = {{"ImageInput"}};
		for (int crop = 0; crop < 10; crop++) {
			inputs.push_back({"Crop" + std::to_string(crop)});
		}
		ClassifierTest::StoreNetwork(*ClassifierTest::ScoresNetwork(inputs, scores, "ProbsOutput"),
		                             folder.Path("ImagePhotoScanClassifier.cnnmodel"));
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	// The folder alone, with the package's EXIF encoders: no model of the package is found.
	void withoutPackageModels()
	{
		// copy_file throws when the target exists, so this can be called once per folder.
		for (const char* encoder :
		     {"Image.PhotoScanExifEncoderFileSource.encoder", "Image.PhotoScanExifEncoderSceneType.encoder",
		      "Image.PhotoScanExifEncoderMakeModel.encoder"}) {
			std::filesystem::copy_file(std::filesystem::path(ModelPackage::Folder().Ptr()) / encoder,
			                           folder.Root() / encoder);
		}
		// Replaces the search path set by the fixture, which would fall back on the package's
		// models.
		LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", folder.Root().wstring());
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	// The EXIF classifier undecided.
	void undecidedExif() { storeModel("Image.PhotoScanExifClassifier.imodel", 0, {0.5, 0.5}); }

	TestSupport::CTestFolder folder{"source"};
	CPtr<Image::IImageSourceClassifier> classifier;
	CPtr<Image::IDebugSourceClassifier> debug;
	// Both sides exceed the 224 pixels the network step asks for. The cast wraps x at 256, so the
	// red level starts again at 0 there.
	CPtr<Image::IImage> photo = TestImages::ColorImage(300, 260, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90);
	});
};

void expectResult(const CImageSourceResult& result, int source, float confidence)
{
	EXPECT_EQ(result.Source, source);
	EXPECT_FLOAT_EQ(result.Confidence, confidence);
}

TEST_F(ImageSourceClassifierTest, ACamerasFileSourceNeedsNoModel)
{
	for (const uint8_t fileSource : {uint8_t{3}, uint8_t{'3'}}) {
		const std::vector<uint8_t> jpeg =
		    TestExif::JpegWithExif(cv::Mat(240, 240, CV_8UC3, cv::Scalar(10, 20, 30)),
		                           {TestExif::Undefined(TestExif::D_Exif, 0xA300, {fileSource})});
		const CPtr<Image::IImage> image = Image::ReadImageFromMemory(jpeg.data(), jpeg.size(), L"camera.jpg");
		for (const bool exifOnly : {true, false}) {
			// The tag settles the matter with full confidence, with or without the later steps
			// allowed.
			expectResult(classifier->Classify(image.Ptr(), exifOnly), 0, 1.f);
		}
		const CImageSourceStepResult step = debug->ClassifyWithExif(image.Ptr());
		EXPECT_TRUE(step.IsDecided);
	}
}

TEST_F(ImageSourceClassifierTest, TheExifStep)
{
	struct CCase
	{
		int Preferred;
		std::vector<double> Probabilities;
		int Source;
		bool IsDecided;
	};
	// The decision needs a probability above a bound between 0.9626 and 0.96265. Below it the
	// source is 3, and the confidence is still the probability of the preferred class. Class 0
	// maps to source 0, and classes 1 and 2 both map to source 1.
	const CCase cases[] = {
	    {0, {0.9, 0.1}, 3, false},     {1, {0.03, 0.97}, 1, true},       {0, {0.96265, 0.03735}, 0, true},
	    {1, {0.04, 0.9626}, 3, false}, {2, {0.01, 0.01, 0.98}, 1, true},
	};
	for (const CCase& c : cases) {
		storeModel("Image.PhotoScanExifClassifier.imodel", c.Preferred, c.Probabilities);
		const float confidence = static_cast<float>(c.Probabilities[c.Preferred]);
		expectResult(classifier->Classify(photo.Ptr(), true), c.Source, confidence);
		const CImageSourceStepResult step = debug->ClassifyWithExif(photo.Ptr());
		EXPECT_EQ(step.IsDecided, c.IsDecided);
		// No metadata: flags and codes all zero.
		EXPECT_EQ(CFixedModel::LastVector, std::vector<float>(25, 0.f));
	}
	EXPECT_EQ(debug->ExtractExifFeatures(photo.Ptr()).Size(), 25);
}

TEST_F(ImageSourceClassifierTest, TheNetworkStep)
{
	undecidedExif();
	// Too narrow for the network, which need not exist.
	const CPtr<Image::IImage> narrow =
	    TestImages::ColorImage(223, 400, [](int, int) { return Image::CRGBColor(); });
	expectResult(classifier->Classify(narrow.Ptr(), false), 3, 1.f);
	struct CCase
	{
		std::vector<float> Scores;
		int Source;
		float Confidence;
	};
	// The highest score names the source and is its confidence. EXIF is undecided throughout, so
	// these answers come from the network.
	const CCase cases[] = {
	    {{0.85f, 0.1f, 0.05f}, 1, 0.85f},
	    {{0.95f, 0.03f, 0.02f}, 0, 0.95f},
	    {{0.9f, 0.05f, 0.05f}, 0, 0.9f},
	    {{0.1f, 0.8f, 0.1f}, 1, 0.8f},
	    // Ties go to the lower class: no digital-born step.
	    {{0.95f, 0.f, 0.95f}, 0, 0.95f},
	};
	for (const CCase& c : cases) {
		storeNetwork(c.Scores);
		expectResult(classifier->Classify(photo.Ptr(), false), c.Source, c.Confidence);
		// The step reports itself as undecided even where its source is the final answer of
		// Classify.
		EXPECT_FALSE(debug->ClassifyWithNet(photo.Ptr()).IsDecided);
	}
	// The classifier expects three scores; a fourth is refused and not ignored.
	storeNetwork({0.2f, 0.2f, 0.3f, 0.3f});
	TestSupport::ExpectInternalError([&] { classifier->Classify(photo.Ptr(), false); },
	                                 "GetDataSize() == netScoresCount");
}

TEST_F(ImageSourceClassifierTest, TheDigitalBornStepMustConfirm)
{
	undecidedExif();
	// Class 2 has the highest score, and that is what sends the image on to the digital-born step.
	storeNetwork({0.2f, 0.2f, 0.6f});
	struct CCase
	{
		int Preferred;
		std::vector<double> Probabilities;
		int Source;
		float Confidence;
		int StepSource;
	};
	// Class 1 must reach a bound that lies above 0.98 and not above 0.99. Short of it, Classify
	// falls back to source 1 while the step alone reports 4. The confidence is the probability of
	// class 1 in both outcomes: in the last case it is 0.3, not the 0.7 of the preferred class.
	const CCase cases[] = {
	    {1, {0.005, 0.995}, 2, 0.995f, 2},
	    {1, {0.01, 0.99}, 2, 0.99f, 2},
	    {1, {0.02, 0.98}, 1, 0.98f, 4},
	    {0, {0.7, 0.3}, 1, 0.3f, 4},
	};
	for (const CCase& c : cases) {
		storeModel("Image.DigitalClassifier.imodel", c.Preferred, c.Probabilities);
		expectResult(classifier->Classify(photo.Ptr(), false), c.Source, c.Confidence);
		// The four run features and the 2 * 511 profile differences.
		EXPECT_EQ(CFixedModel::LastVector.size(), 1026u);
		const CImageSourceStepResult step = debug->ClassifyWithFastDigital(photo.Ptr());
		EXPECT_EQ(step.Source, c.StepSource);
		EXPECT_FALSE(step.IsDecided);
	}
}

TEST_F(ImageSourceClassifierTest, MissingModelsAreNamedAndNullImagesRefused)
{
	// Expects the call to fail because of one particular file, so that a model missing in a
	// different step does not pass for it.
	const auto missing = [&](const std::function<void()>& call, const wchar_t* file) {
		try {
			call();
			ADD_FAILURE() << "classified without a model";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
			EXPECT_NE(error.FileName().find(file), std::wstring::npos)
			    << LObj::Utf8FromUnicode(error.FileName());
		}
	};
	withoutPackageModels();
	missing([&] { classifier->Classify(photo.Ptr(), true); }, L"Image.PhotoScanExifClassifier.imodel");
	// Each model is stored in turn, so the next step is the one that fails. The order matters: an
	// undecided EXIF result leads to the network, and its class 2 leads to the digital-born model.
	undecidedExif();
	missing([&] { classifier->Classify(photo.Ptr(), false); }, L"ImagePhotoScanClassifier.cnnmodel");
	storeNetwork({0.2f, 0.2f, 0.6f});
	missing([&] { classifier->Classify(photo.Ptr(), false); }, L"Image.DigitalClassifier.imodel");
	TestSupport::ExpectInternalError([&] { classifier->Classify(nullptr, true); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { debug->ClassifyWithNet(nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { debug->ClassifyWithFastDigital(nullptr); }, "image != nullptr");
	EXPECT_EQ(debug->GetNetMainImageSize(), LObj::CSize(224, 224));
	EXPECT_EQ(debug->GetNetCropImageSize(), LObj::CSize(32, 32));
	// With eleven inputs, index 10 is the last, and it has the size of a crop.
	EXPECT_EQ(debug->PreprocessNet(photo.Ptr())[10]->GetImageInfo()->GetWidth(), 32);
}

} // namespace
