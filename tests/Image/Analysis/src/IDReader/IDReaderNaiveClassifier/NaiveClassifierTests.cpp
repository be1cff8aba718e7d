/*
 * Checks a classifier that takes the additional features of a hypothesis as its class
 * probabilities, provided there is one per class and they sum to 1 within 0.0001. Stub hypotheses
 * carry chosen features through classification and through a training run that measures how many
 * labels are hit. The stored data is then followed through an archive and a document model back
 * into the classifier. A classifier has to be initialised first, for use or for training; before
 * that its class count is -1.
 */
#include <NaiveClassifier.h>

#include "TestHypothesis.h"

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <RegisteredObjects.h>

#include <ClassifierTrainingData.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;

// One field: classes 0, 1 and 2.
CPtr<CDocumentModel> cardModel()
{
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"Surname", 0, false, false))}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

// Without a value the hypothesis stays as constructed, which gives a case with no additional
// features at all. A vector of the wrong length is a separate failure with its own check.
CPtr<const IFieldHypothesis> withFeatures(std::optional<std::vector<float>> features)
{
	CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
	if (features.has_value()) {
		hypothesis->WithFeatures(*features);
	}
	return CPtr<const IFieldHypothesis>(hypothesis.Ptr());
}

// Goes through the registry by name, so the registration is tested along the way. The class count
// moves from -1 to 3 with Initialize: two classes that are no field plus one for the model's
// single field.
CPtr<CNaiveClassifier> initialised(const CDocumentModel* model)
{
	CPtr<CNaiveClassifier> classifier =
	    TestSupport::CreateRegistered<CNaiveClassifier>(L"Image.Analysis.IDReader.NaiveClassifier");
	EXPECT_EQ(classifier->GetClassesCount(), -1);
	classifier->Initialize(CClassifierConfiguration(model, {}), nullptr);
	EXPECT_EQ(classifier->GetClassesCount(), 3);
	return classifier;
}

TEST(NaiveClassifierTests, FeaturesAreTheProbabilities)
{
	struct CCase
	{
		const char* Name;
		std::optional<std::vector<float>> Features;
		// -1: the internal error mentioning the fragment.
		int BestClass;
		const char* Fragment;
	};
	// The tolerance cases work out as follows: 0.3 + 0.3 + 0.39995 is 0.00005 short of 1 and
	// passes, while 0.99 and 1.0002 miss by 0.01 and 0.0002 and fail. In the single precision case
	// neighbouring floats at 4096 lie about 0.00049 apart, so adding 0.00015 changes nothing and
	// the sum is exactly 1; a sum in double would miss by 0.00015 and be refused.
	const std::vector<CCase> cases = {
	    {"the highest probability", std::vector<float>{0.1f, 0.7f, 0.2f}, 1, ""},
	    {"the last class", std::vector<float>{0.0f, 0.0f, 1.0f}, 2, ""},
	    {"the first of equal ones", std::vector<float>{0.0f, 0.5f, 0.5f}, 1, ""},
	    {"a sum within 0.0001 of 1", std::vector<float>{0.3f, 0.3f, 0.39995f}, 2, ""},
	    // 4096 + 0.00015 is 4096 in single precision: the sum is 1, not 1.00015.
	    {"a sum taken in single precision", std::vector<float>{4096.0f, 0.00015f, -4095.0f}, 0, ""},
	    {"a sum of 0.99", std::vector<float>{0.1f, 0.7f, 0.19f}, -1, "0.0001f"},
	    {"a sum of 1.0002", std::vector<float>{0.1f, 0.7f, 0.2002f}, -1, "0.0001f"},
	    {"no additional features", std::nullopt, -1, "HasAdditionalFeatures()"},
	    {"fewer features than classes", std::vector<float>{0.5f, 0.5f}, -1, "== classCount"},
	};
	const CPtr<CDocumentModel> model = cardModel();
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const CPtr<CNaiveClassifier> classifier = initialised(model.Ptr());
		CFieldHypotheses hypotheses{withFeatures(test.Features)};
		LObj::CArray<CFieldClassificationResult> results;
		if (test.BestClass < 0) {
			TestSupport::ExpectInternalError([&] { classifier->Classify(hypotheses, results); },
			                                 test.Fragment);
			continue;
		}
		classifier->Classify(hypotheses, results);
		ASSERT_EQ(results.Size(), 1);
		EXPECT_EQ(results[0].GetBestClass(), test.BestClass);
		ASSERT_EQ(results[0].GetClassesCount(), 3);
		for (int j = 0; j < 3; j++) {
			// Exact comparison is right here: a float converts to double without loss, and the
			// classifier must pass the values on as they are, not rescale them to a sum of 1.
			EXPECT_EQ(results[0].GetProbabilities()[j], static_cast<double>((*test.Features)[j]));
		}
	}

	const CPtr<CNaiveClassifier> classifier = initialised(model.Ptr());
	LObj::CArray<CFieldClassificationResult> results;
	classifier->Classify({}, results);
	EXPECT_TRUE(results.IsEmpty());
	// One stale result is enough for the error, even with nothing to classify.
	results.Add(CFieldClassificationResult(0, 3));
	TestSupport::ExpectInternalError([&] { classifier->Classify({}, results); }, "results.IsEmpty()");
}

// The outer list holds images, the inner one pairs of features and true class. An empty inner list
// gives an image without hypotheses.
CPtr<CHypothesesDump> dumpOf(const std::vector<std::vector<std::pair<std::vector<float>, int>>>& images)
{
	CPtr<CHypothesesDump> dump(new CHypothesesDump);
	for (const auto& image : images) {
		CFieldHypotheses hypotheses;
		for (const auto& [features, label] : image) {
			hypotheses.Add(withFeatures(features));
		}
		CPtr<CImageHypothesesDump> imageDump(new CImageHypothesesDump(hypotheses, nullptr));
		// Labels are set by position once the image's dump exists, so k must follow the order in
		// which the hypotheses were added above.
		for (size_t k = 0; k < image.size(); k++) {
			imageDump->SetClass(static_cast<int>(k), image[k].second);
		}
		dump->AddInformation(imageDump.Ptr());
	}
	return dump;
}

TEST(NaiveClassifierTests, TrainingMeasuresTheAccuracy)
{
	const CPtr<CDocumentModel> model = cardModel();
	CNaiveClassifier classifier;
	classifier.InitializeForTraining(CClassifierConfiguration(model.Ptr(), {}));
	LObj::CTextStream log;
	// Whatever the kind of classifier the run names.
	const CPtr<CHypothesesDump> empty = dumpOf({{}, {}});
	// Two images without a single hypothesis: the accuracy must come out as 0 and not as the
	// result of dividing 0 by 0.
	const Cobalt::CPair<double, double> none =
	    classifier.Train(CClassifierTrainingData(empty.Ptr(), &log, nullptr, HC_Heuristic, false));
	EXPECT_EQ(none.First, 0.0);
	EXPECT_EQ(none.Second, 0.0);

	const CPtr<CHypothesesDump> dump = dumpOf({{{{0.1f, 0.7f, 0.2f}, 1}, {{0.0f, 0.0f, 1.0f}, 0}},
	                                           {{{0.6f, 0.2f, 0.2f}, 0}, {{0.2f, 0.2f, 0.6f}, 2}}});
	// The best classes are 1, 2, 0 and 2 against the labels 1, 0, 0 and 2, so three of four are
	// right. The expected value has 1e-8 added to the count in its denominator, which puts it just
	// below 0.75; the comparison is exact, so the test must use the same formula.
	const Cobalt::CPair<double, double> result =
	    classifier.Train(CClassifierTrainingData(dump.Ptr(), &log, nullptr, HC_Naive, true));
	EXPECT_EQ(result.First, 3 / (4 + 1e-8));
	EXPECT_EQ(result.Second, 0.0);
	EXPECT_EQ(log.GetText(), "");

	// Two features for three classes: training classifies the hypotheses too, so it fails on the
	// same check as Classify.
	const CPtr<CHypothesesDump> unclassifiable = dumpOf({{{{0.5f, 0.5f}, 1}}});
	TestSupport::ExpectInternalError(
	    [&] {
		    classifier.Train(CClassifierTrainingData(unclassifiable.Ptr(), &log, nullptr, HC_Naive, false));
	    },
	    "== classCount");
}

TEST(NaiveClassifierTests, DataAndModels)
{
	const CPtr<CNaiveClassifierData> data =
	    TestSupport::CreateRegistered<CNaiveClassifierData>(L"Image.Analysis.IDReader.NaiveClassifierData");
	EXPECT_EQ(data->GetClassifierClassName(), L"Image.Analysis.IDReader.NaiveClassifier");
	// The version alone.
	EXPECT_EQ(TestSupport::StoreToBytes(*data, L"data"), std::vector<unsigned char>{0});
	TestSupport::LoadFromBytes(*data, {0}, L"data");
	// Version 1 is newer than the stored 0 and must be refused, with the archive's name in the
	// error.
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*data, {1}, L"naive.dat"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, LObj::CUnicodeString(L"naive.dat"));

	// Stored in a model, read back and taken over by the classifier.
	const CPtr<CDocumentModel> model = cardModel();
	const CPtr<CNaiveClassifier> classifier = initialised(model.Ptr());
	model->SetHypothesesClassifierData(classifier->StoreData().Ptr());
	CDocumentModel loaded;
	// The model goes through bytes so that the classifier data has to be recreated as its own type
	// on loading; the cast below fails if that type is lost.
	TestSupport::LoadFromBytes(loaded, TestSupport::StoreToBytes(*model, L"model"), L"model");
	EXPECT_NE(dynamic_cast<const CNaiveClassifierData*>(loaded.GetHypothesesClassifierData().Ptr()), nullptr);
	classifier->LoadData(loaded.GetHypothesesClassifierData().Ptr());

	// Fits the interface but is not the data of this classifier, so LoadData has to look at the
	// actual type and not at the interface alone.
	class COtherData : public IHypothesesClassifierData
	{
	public:
		LObj::CUnicodeString GetClassifierClassName() const override { return L"Other"; }
		void Serialize(LObj::CArchive&) override {}
	};
	const CPtr<COtherData> other(new COtherData);
	TestSupport::ExpectInternalError([&] { classifier->LoadData(other.Ptr()); }, "CNaiveClassifierData");
	// A null pointer ends in the same check as data of a foreign type.
	TestSupport::ExpectInternalError([&] { classifier->LoadData(nullptr); }, "CNaiveClassifierData");
}

} // namespace
