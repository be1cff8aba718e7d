/*
 * Tests the image classifier that joins a CNN feature extractor, a trained model and a map from
 * class index to the user's label. An image becomes four corner features, the model turns these
 * into class probabilities, and the map supplies the labels. The fixture trains on synthetic
 * images that differ clearly at their corners, so small models separate them and the classifier
 * can be compared with direct calls to the same model. One-versus-all, multi-class and calibrated
 * models are covered, partly after a trip through an archive, followed by the models, calls and
 * archives that must be refused.
 */
#include <CalibratedClassifierModel.h>
#include <ImageClassifierWithCnnFeatures.h>
#include <ModelForClassifierWithCnnFeatures.h>

#include <CnnFeatureTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageAnalysis.CnnArchitectures.h>

#include <KelpML/Classic/GradientBoost.h>
#include <KelpML/Classic/Linear.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Image::CModelForClassifierWithCnnFeatures;
using Image::IImageClassifierWithCnnFeatures;
using CResult = Image::IImageClassifierWithCnnFeatures::CResult;
using LObj::CPtr;

namespace {

// Fulfils the model interface without being a CModelForClassifierWithCnnFeatures, to show that
// Initialize checks the concrete type. The empty Serialize is there because a class with a pure
// virtual method left open could not be created.
class CForeignModel : public Image::IImageClassifierModelWithCnnFeatures
{
public:
	void Serialize(LObj::CArchive&) override {}
};

// Three kinds of 256 x 256 images, told apart by their corners: bright right side, bright all over,
// dark all over; each image with its own noise.
CPtr<const Image::IImage> imageOfClass(int classIndex, unsigned seed)
{
	// The standard fixes the output of mt19937 for a given seed, so an image is the same on each
	// run and platform.
	std::mt19937 random(seed);
	std::vector<uint8_t> noise(256 * 256);
	for (uint8_t& value : noise) {
		// Noise is 0 to 39, so the brightest pixel is 190 + 39 = 229 and the cast below cannot
		// wrap.
		value = static_cast<uint8_t>(random() % 40);
	}
	return TestImages::GrayImage(256, 256, [=](int x, int y) {
		// Dark areas span 20 to 59 and bright ones 190 to 229. The gap between them keeps the
		// classes apart at the corners whatever the seed.
		const int base = classIndex == 0 ? (x < 128 ? 20 : 190) : classIndex == 1 ? 190 : 20;
		return static_cast<uint8_t>(base + noise[y * 256 + x]);
	});
}

class ImageClassifierWithCnnFeaturesTests : public testing::Test
{
protected:
	ImageClassifierWithCnnFeaturesTests()
	{
		// The networks must be in the folder before the extractor is initialised below, since that
		// is when it loads its own.
		CnnFeatureTest::WriteCornerNetworks(folder);
		extractor = LObj::CastOrFail<Image::CCnnFeaturesExtractor>(
		    LObj::DoCreateObject(L"Image.Analysis.CnnFeaturesExtractorClass"));
		extractor->Initialize(Image::ResNet18);
		// Ten images of each class, with seeds 0 to 29. Tests that need unseen images must take
		// seeds outside this range.
		for (int i = 0; i < 30; i++) {
			problem.Add(extractor->ExtractFeatures(imageOfClass(i % 3, i).Ptr()), 1, i % 3);
		}
		// The labels are neither equal to the class indices nor in rising order, so a class index
		// returned in place of a label, or results sorted by label, would be noticed.
		labels.Add(0, 7);
		labels.Add(1, 3);
		labels.Add(2, 12);
	}

	CPtr<IImageClassifierWithCnnFeatures>
	classifierOf(const Image::IImageClassifierModelWithCnnFeatures* model)
	{
		CPtr<IImageClassifierWithCnnFeatures> classifier = LObj::CastOrFail<IImageClassifierWithCnnFeatures>(
		    LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeatures"));
		classifier->Initialize(model);
		return classifier;
	}
	// The model is written as an object and read back through its interface, so the archive has to
	// find the concrete class by its registered name. This covers the registration as well as the
	// contents.
	static CPtr<Image::IImageClassifierModelWithCnnFeatures>
	reloaded(const CPtr<CModelForClassifierWithCnnFeatures>& model)
	{
		const LObj::CArray<unsigned char> bytes =
		    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { archive.WriteObject(model.Ptr()); });
		CPtr<Image::IImageClassifierModelWithCnnFeatures> loaded;
		CnnFeatureTest::ReadArchive(bytes, [&](LObj::CArchive& archive) {
			loaded = archive.ReadObjectOf<Image::IImageClassifierModelWithCnnFeatures>();
		});
		return loaded;
	}
	static void expectSameResults(const LObj::CArray<CResult>& actual, const LObj::CArray<CResult>& expected)
	{
		// The size check ends the helper on a mismatch, so the loop cannot index past the shorter
		// array. Probabilities are compared exactly because both sides should have done the same
		// arithmetic.
		ASSERT_EQ(actual.Size(), expected.Size());
		for (int i = 0; i < actual.Size(); i++) {
			EXPECT_EQ(actual[i].Probability, expected[i].Probability) << i;
			EXPECT_EQ(actual[i].Label, expected[i].Label) << i;
		}
	}
	// Classifies held-out images with the model and its reloaded copy: identical results, one per
	// class in class order with the users' labels, the best on the right class.
	void expectClassifiesHeldOutImages(const CPtr<CModelForClassifierWithCnnFeatures>& model)
	{
		const CPtr<IImageClassifierWithCnnFeatures> classifier = classifierOf(model.Ptr());
		const CPtr<IImageClassifierWithCnnFeatures> copy = classifierOf(reloaded(model).Ptr());
		for (int i = 0; i < 9; i++) {
			// Seeds from 1000 on were not used in training; the nine images give three for each
			// class.
			const CPtr<const Image::IImage> image = imageOfClass(i % 3, 1000 + i);
			LObj::CArray<CResult> results;
			classifier->ClassifyImage(image.Ptr(), results);
			ASSERT_EQ(results.Size(), 3);
			int best = 0;
			for (int c = 0; c < 3; c++) {
				EXPECT_EQ(results[c].Label, labels.Get(c));
				// Keeps the index of the highest probability so far; on a tie the lower index
				// stays. With 0.2, 0.7, 0.1 it goes from 0 to 1 and remains there.
				best = results[c].Probability > results[best].Probability ? c : best;
			}
			EXPECT_EQ(best, i % 3) << i;
			LObj::CArray<CResult> again;
			copy->ClassifyImage(image.Ptr(), again);
			expectSameResults(again, results);
		}
	}

	// Members are destroyed in reverse order, so the folder, declared first, outlives the
	// extractor that loaded from it.
	const TestSupport::CPatternsFolder folder{"ImageClassifierWithCnnFeaturesTests"};
	CPtr<Image::CCnnFeaturesExtractor> extractor;
	// Four features, the corners, and three classes. The width must match the extractor's vector
	// size, so another extractor type would need another value here.
	KelpML::CMemoryProblem problem{4, 3};
	LObj::CMap<int, int> labels;
};

} // namespace

TEST_F(ImageClassifierWithCnnFeaturesTests, OneVersusAllModelScoresEachClassByItsOwnModel)
{
	KelpML::CLinear::CParams params;
	params.Function = KelpML::EF_LogReg;
	const CPtr<KelpML::IModel> linear = KelpML::CLinear(params).Train(problem);
	// Makes sure that training on three classes really gave one model per class; otherwise the
	// test would pass through the multi-class path and prove nothing about this one. The cast to a
	// reference below relies on it too.
	ASSERT_NE(dynamic_cast<const KelpML::IOneVersusAllModel*>(linear.Ptr()), nullptr);
	const CPtr<CModelForClassifierWithCnnFeatures> model =
	    new CModelForClassifierWithCnnFeatures(linear.Ptr(), extractor.Ptr(), labels);
	expectClassifiesHeldOutImages(model);

	// Each class's probability is its own two-class model's probability of that class.
	const CPtr<IImageClassifierWithCnnFeatures> classifier = classifierOf(model.Ptr());
	const CPtr<Image::IImageCnnFeaturesCalculator> calculator = classifier->GetImageCnnFeaturesCalculator();
	const CPtr<const Image::IImage> image = imageOfClass(1, 77);
	LObj::CArray<double> features;
	calculator->GetImageFeatures(image.Ptr(), features);
	ASSERT_EQ(features.Size(), calculator->GetNumberOfFeatures());
	LObj::CArray<CResult> results;
	// Classifies from features calculated beforehand; further down the result must equal the one
	// obtained straight from the image.
	classifier->ClassifyImage(features, results);
	const auto& models = dynamic_cast<const KelpML::IOneVersusAllModel&>(*linear).GetModels();
	for (int c = 0; c < 3; c++) {
		KelpML::CClassificationResult own;
		models[c]->Classify(extractor->ExtractFeatures(image.Ptr()), own);
		// In a two-class model, index 1 is the probability of belonging to the class. The three
		// values come from separate models and need not add up to one: 0.9, 0.4 and 0.1 would be a
		// valid result.
		EXPECT_DOUBLE_EQ(results[c].Probability, own.Probabilities[1].GetValue()) << c;
	}
	LObj::CArray<CResult> fromImage;
	classifier->ClassifyImage(image.Ptr(), fromImage);
	expectSameResults(fromImage, results);

	// The image and its three quarter turns: the turns move the corners around.
	LObj::CArray<LObj::CArray<double>> turns;
	calculator->GetImageWithRotationFeatures(image.Ptr(), turns);
	// The upright image comes first here, so there are four vectors, while
	// CCnnRotatedImagesFeatures adds only the three turned ones.
	ASSERT_EQ(turns.Size(), 4);
	EXPECT_EQ(turns[0], features);
	// A half turn swaps the corners diagonally, top-left with bottom-right and top-right with
	// bottom-left, which reverses the list.
	EXPECT_EQ(turns[2], (LObj::CArray<double>{features[3], features[2], features[1], features[0]}));

	// Three features where the model expects four. The size has to be checked before any result is
	// added, which is why the array must still be empty afterwards.
	features.DeleteAt(features.Size() - 1);
	results.DeleteAll();
	TestSupport::ExpectInternalError([&] { classifier->ClassifyImage(features, results); },
	                                 "features.Size() ==");
	EXPECT_TRUE(results.IsEmpty());
}

TEST_F(ImageClassifierWithCnnFeaturesTests, MultiClassModelGivesItsProbabilities)
{
	KelpML::CGradientBoost::CParams params;
	params.IterationsCount = 20;
	params.MaxTreeDepth = 3;
	const CPtr<KelpML::IModel> boosted = KelpML::CGradientBoost(params).Train(problem);
	// The opposite condition to the one-versus-all test: a single model that covers all three
	// classes itself.
	ASSERT_EQ(dynamic_cast<const KelpML::IOneVersusAllModel*>(boosted.Ptr()), nullptr);
	const CPtr<CModelForClassifierWithCnnFeatures> model =
	    new CModelForClassifierWithCnnFeatures(boosted.Ptr(), extractor.Ptr(), labels);
	expectClassifiesHeldOutImages(model);

	// Class 2 with seed 5 is also one of the training images. That does not matter here, because
	// the test compares two ways to the same probabilities and not their accuracy.
	const CPtr<const Image::IImage> image = imageOfClass(2, 5);
	KelpML::CClassificationResult expected;
	boosted->Classify(extractor->ExtractFeatures(image.Ptr()), expected);
	LObj::CArray<CResult> results;
	classifierOf(model.Ptr())->ClassifyImage(image.Ptr(), results);
	ASSERT_EQ(results.Size(), expected.Probabilities.Size());
	for (int c = 0; c < results.Size(); c++) {
		// The model's probabilities must be passed on unchanged, so equality is exact.
		EXPECT_EQ(results[c].Probability, expected.Probabilities[c].GetValue());
	}
}

TEST_F(ImageClassifierWithCnnFeaturesTests, CalibratedDecisionAcceptsOrRejects)
{
	KelpML::CGradientBoost::CParams params;
	params.IterationsCount = 20;
	const CPtr<KelpML::IModel> boosted = KelpML::CGradientBoost(params).Train(problem);
	// Builds models that differ only in the threshold. The image below must be accepted at 0.0 and
	// rejected at 1.0, so the decision can be put down to the rule and not to the image.
	const auto calibratedWith = [&](double threshold) {
		LObj::CMap<int, Image::CDecisionRuleParams> table;
		table.Add(0, {threshold, 1.0, 0.5});
		const CPtr<KelpML::IModel> calibrated = new Image::CCalibratedClassifierModel(
		    boosted.Ptr(), new Image::CDummyDecisionRuleValidationModel(table));
		return CPtr<CModelForClassifierWithCnnFeatures>(
		    new CModelForClassifierWithCnnFeatures(calibrated.Ptr(), extractor.Ptr(), labels));
	};
	const CPtr<const Image::IImage> image = imageOfClass(0, 11);
	// The expected probability comes from the boosted model without calibration: an accepted
	// result must carry that value unaltered.
	KelpML::CClassificationResult expected;
	boosted->Classify(extractor->ExtractFeatures(image.Ptr()), expected);

	// Through the archive: the calibrated model and its rules reload by their names.
	CResult accepted;
	classifierOf(reloaded(calibratedWith(0.0)).Ptr())->ClassifyImage(image.Ptr(), 90, accepted);
	// 7 is the user's label for class 0, not the class index.
	EXPECT_EQ(accepted.Label, 7);
	EXPECT_EQ(accepted.Probability, expected.Probabilities[expected.PreferredClass].GetValue());
	EXPECT_EQ(expected.PreferredClass, 0);

	// Starts with a probability of 0.5 and label 3, so the checks show that a rejection overwrites
	// both, with 0 and -1, and does not just leave the result alone.
	CResult rejected(0.5, 3);
	classifierOf(calibratedWith(1.0).Ptr())->ClassifyImage(image.Ptr(), 90, rejected);
	EXPECT_EQ(rejected.Probability, 0.0);
	EXPECT_EQ(rejected.Label, -1);
	// With threshold 0.0 this image was accepted at 90, so only the index 101 can be the reason
	// for the error.
	TestSupport::ExpectInternalError(
	    [&] { classifierOf(calibratedWith(0.0).Ptr())->ClassifyImage(image.Ptr(), 101, rejected); },
	    "precisionIndex");

	const CPtr<CModelForClassifierWithCnnFeatures> plain =
	    new CModelForClassifierWithCnnFeatures(boosted.Ptr(), extractor.Ptr(), labels);
	// The overload with a precision index needs a calibrated model. The same kind of plain boosted
	// model works with the overload that returns all classes.
	TestSupport::ExpectInternalError(
	    [&] { classifierOf(plain.Ptr())->ClassifyImage(image.Ptr(), 90, rejected); },
	    "calibrated != nullptr");
}

TEST_F(ImageClassifierWithCnnFeaturesTests, RefusedModelsAndUses)
{
	const CPtr<KelpML::IModel> linear = KelpML::CLinear(KelpML::CLinear::CParams()).Train(problem);
	TestSupport::ExpectInternalError(
	    [&] { CModelForClassifierWithCnnFeatures(nullptr, extractor.Ptr(), labels); }, "!= nullptr");
	TestSupport::ExpectInternalError(
	    [&] { CModelForClassifierWithCnnFeatures(linear.Ptr(), nullptr, labels); }, "!= nullptr");
	LObj::CMap<int, int> twoLabels;
	twoLabels.Add(0, 7);
	twoLabels.Add(1, 3);
	// Construction accepts a label map that is too short. The error comes at classification, when
	// class index 2 meets a map of size 2.
	const CPtr<CModelForClassifierWithCnnFeatures> short_ =
	    new CModelForClassifierWithCnnFeatures(linear.Ptr(), extractor.Ptr(), twoLabels);
	LObj::CArray<CResult> results;
	TestSupport::ExpectInternalError(
	    [&] { classifierOf(short_.Ptr())->ClassifyImage(imageOfClass(0, 1).Ptr(), results); },
	    "classIndex < labels.Size()");

	const CPtr<IImageClassifierWithCnnFeatures> classifier =
	    LObj::CastOrFail<IImageClassifierWithCnnFeatures>(
	        LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeatures"));
	// The classifier was created but never given a model, so classification has to stop at its own
	// check.
	TestSupport::ExpectInternalError([&] { classifier->ClassifyImage(imageOfClass(0, 1).Ptr(), results); },
	                                 "model != nullptr");
	TestSupport::ExpectInternalError([&] { classifier->Initialize(nullptr); }, "newModel != nullptr");
	const CPtr<CForeignModel> foreign = new CForeignModel;
	TestSupport::ExpectInternalError([&] { classifier->Initialize(foreign.Ptr()); }, "typed != nullptr");
	// Even a slight excess over 1 is refused, so a caller cannot count on a tolerance of 0.001 for
	// rounding.
	TestSupport::ExpectInternalError([] { CResult(1.001, 0); }, "probability");
}

TEST_F(ImageClassifierWithCnnFeaturesTests, RefusedArchives)
{
	LObj::CMap<int, Image::CDecisionRuleParams> table;
	table.Add(0, {});
	// An object that can be archived and read back but is not an extractor, so the third case
	// fails on the type of the object and not on a damaged record.
	const CPtr<LObj::IObject> notAnExtractor = new Image::CDummyDecisionRuleValidationModel(table);
	const struct
	{
		int Version;
		const LObj::IObject* Extractor;
		const LObj::CError& Error;
	} cases[] = {
	    {2, extractor.Ptr(), LObj::ERR_BAD_ARCHIVE_VERSION},
	    // The legacy model format of version 0 does not exist here.
	    {0, extractor.Ptr(), LObj::ERR_BAD_ARCHIVE},
	    {1, notAnExtractor.Ptr(), LObj::ERR_BAD_ARCHIVE},
	    // No classifier.
	    {1, extractor.Ptr(), LObj::ERR_BAD_ARCHIVE},
	};
	// The cases share one layout: version, extractor, classifier, labels. In the last two the
	// fields before the faulty one are valid, so the error can be traced to the extractor and then
	// to the classifier.
	for (const auto& test : cases) {
		const LObj::CArray<unsigned char> bytes = CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(test.Version);
			archive.WriteObject(test.Extractor);
			archive << LObj::CString("");
			archive << labels;
		});
		CnnFeatureTest::ReadArchive(bytes, [&](LObj::CArchive& archive) {
			CModelForClassifierWithCnnFeatures model;
			try {
				model.Serialize(archive);
				ADD_FAILURE() << test.Version;
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(test.Error)) << error.what();
			}
			// A refused load must leave nothing behind. In the last case the extractor itself
			// reads correctly before the load fails, so it may be kept only once the rest of the
			// record has been accepted.
			EXPECT_EQ(model.GetFeaturesExtractor(), nullptr);
		});
	}
}
