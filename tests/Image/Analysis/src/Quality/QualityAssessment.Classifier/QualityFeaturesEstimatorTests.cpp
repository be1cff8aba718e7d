/*
 * Exercises an estimator that picks features by id, hands them to a regression or classification
 * model, turns scores into verdicts and stores itself in an archive. Stub models show what the
 * estimator passes on and how it takes a refusal, while small models trained from fixed seeds give
 * results that can be compared with direct calls. A model goes in through a general object
 * pointer, so a missing or unsuitable one is noticed at prediction and not at construction. For
 * the archive, a record written field by field is compared with the stored one, and one loaded
 * estimator then goes through all the bad records, so each later check relies on the earlier
 * failures having left it unchanged.
 */
#include <QualityFeaturesEstimator.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using Image::CQualityAssessmentResult;
using Image::CQualityFeaturesEstimator;
using LObj::CArray;
using LObj::CPtr;

namespace {

using CFeatures = CQualityFeaturesEstimator::CFeatures;

// A regression model that keeps the vector it was last given.
class CRecordingRegression : public KelpML::IRegressionModel
{
public:
	double Predict(const KelpML::CFloatVectorDesc& data) const override
	{
		// The descriptor is just a pointer and a size, so the values are copied to outlast the
		// call.
		Seen.assign(data.Values, data.Values + data.Size);
		// A quarter is exact in both double and float, so narrowing the result loses nothing.
		return 0.25;
	}
	void Serialize(LObj::CArchive&) override {}
	// Mutable because Predict is const; it holds the latest vector only.
	mutable std::vector<float> Seen;
};

// A classifier that refuses every vector.
class CRefusingClassifier : public KelpML::IModel
{
public:
	int GetClassCount() const override { return 2; }
	bool Classify(const KelpML::CFloatVectorDesc&, KelpML::CClassificationResult&) const override
	{
		// The result is left unfilled, so the estimator has to act on the return value and may not
		// read a probability.
		return false;
	}
	void Serialize(LObj::CArchive&) override {}
};

// Feature i is 0.5 i - 3: each value tells its index.
CFeatures numberedFeatures()
{
	CFeatures features;
	for (int i = 0; i < CFeatures::Size(); i++) {
		// Halves are exact in float, so the tests may compare for equality. Feature 0 is -3,
		// feature 5 is -0.5, feature 10 is 2 and feature 40 is 17.
		features[i] = 0.5f * static_cast<float>(i) - 3.f;
	}
	return features;
}

// Builds a model input of exactly as many values as are listed, in the listed order.
KelpML::CFloatVector vectorOf(std::initializer_list<float> values)
{
	KelpML::CFloatVector vector(static_cast<int>(values.size()));
	int i = 0;
	for (const float value : values) {
		vector.SetAt(i++, value);
	}
	return vector;
}

// y = 0.5 a - 0.25 b + 0.1 c + 0.3 over a seeded cloud, fitted by L2 regression.
CPtr<KelpML::IRegressionModel> trainedRegression()
{
	CPtr<KelpML::CMemoryRegressionProblem> problem(new KelpML::CMemoryRegressionProblem(3));
	// The fixed seed makes the training set the same on every run with a given standard library.
	std::mt19937 random(7);
	std::uniform_real_distribution<float> value(-10.f, 10.f);
	for (int i = 0; i < 200; i++) {
		const float a = value(random);
		const float b = value(random);
		const float c = value(random);
		problem->Add(vectorOf({a, b, c}), 1, 0.5 * a - 0.25 * b + 0.1 * c + 0.3);
	}
	KelpML::CLinear::CParams params;
	params.Function = KelpML::EF_L2_Regression;
	params.ErrorWeight = 100;
	// The fit only approximates the formula, which is why the test compares with it to within
	// 0.05.
	return KelpML::CLinear(params).TrainRegression(*problem);
}

// Class 0 where a + b < 0, class 1 elsewhere.
CPtr<KelpML::IModel> trainedTwoClasses()
{
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, 2));
	std::mt19937 random(11);
	std::uniform_real_distribution<float> value(-10.f, 10.f);
	for (int i = 0; i < 200; i++) {
		const float a = value(random);
		const float b = value(random);
		// Points with a sum from -1 to 1 are left out, so the classes have a gap between them and
		// fewer than 200 points may be added.
		if (std::fabs(a + b) > 1) {
			problem->Add(vectorOf({a, b}), 1, a + b < 0 ? 0 : 1);
		}
	}
	return KelpML::CLinear(KelpML::CLinear::CParams()).Train(*problem);
}

// Fixes block size 32, unsharp coefficient 60 and black threshold 85, the same numbers that
// estimatorBytes writes. The model may be null for tests that never predict.
CPtr<CQualityFeaturesEstimator> estimatorOf(LObj::IObject* model, const CArray<int>& ids,
                                            const CArray<float>& thresholds = {0.8f, 0.5f, 0.2f})
{
	return new CQualityFeaturesEstimator(model, thresholds, ids, 32, 60, 85);
}

// An estimator record written field by field, as a file of any version may hold it (block size 32,
// unsharp coefficient 60, black threshold 85): for version 0 only the first threshold is written, raw.
std::vector<unsigned char> estimatorBytes(int version, const CArray<float>& thresholds,
                                          const CArray<int>& ids, CPtr<LObj::IObject> model,
                                          const wchar_t* name = L"estimator")
{
	LObj::CMemoryFile file(name);
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		// The order is part of the format: version, thresholds, ids, model, then the three
		// numbers. A change in it would make the comparison with a stored estimator fail.
		archive.WriteSmallValue(version);
		if (version >= 1) {
			archive << thresholds;
		} else {
			// One bare float without an array around it, so the other thresholds passed in are
			// ignored.
			archive << thresholds[0];
		}
		archive << ids;
		KelpML::SerializeModel(archive, model);
		archive << 32 << 60 << 85;
		// Closing the archive, and then leaving its scope, completes the record before the buffer
		// is read.
		archive.Close();
	}
	const CArray<unsigned char>& bytes = file.GetBuffer();
	return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Turns the output array into a vector, which can be compared in one expectation.
std::vector<int> idsOf(const CQualityFeaturesEstimator& estimator)
{
	CArray<int> ids;
	estimator.GetFeaturesIds(ids);
	return std::vector<int>(ids.begin(), ids.end());
}

} // namespace

TEST(QualityFeaturesEstimatorTests, VerdictsOfScoresAgainstDescendingThresholds)
{
	// A verdict depends on the thresholds alone, so neither a model nor ids are needed.
	const CPtr<CQualityFeaturesEstimator> estimator = estimatorOf(nullptr, {});
	// A score equal to a threshold takes the worse verdict; the ends of [0, 1] are scores too.
	const struct
	{
		float Score;
		CQualityAssessmentResult::TVerdict Verdict;
	} cases[] = {
	    {1.0f, CQualityAssessmentResult::SCV_Good},
	    {0.9f, CQualityAssessmentResult::SCV_Good},
	    {0.8f, CQualityAssessmentResult::SCV_GoodWithPossibleErrors},
	    {0.6f, CQualityAssessmentResult::SCV_GoodWithPossibleErrors},
	    {0.5f, CQualityAssessmentResult::SCV_ManyErrors},
	    {0.3f, CQualityAssessmentResult::SCV_ManyErrors},
	    {0.2f, CQualityAssessmentResult::SCV_TotalyBad},
	    {0.0f, CQualityAssessmentResult::SCV_TotalyBad},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(estimator->GetVerdict(item.Score), item.Verdict) << item.Score;
	}
	// The first two values lie just outside the range. NaN is false in every ordered comparison,
	// so a check that merely looked for values below 0 or above 1 would let it through.
	for (const float outside : {1.0001f, -0.0001f, std::numeric_limits<float>::quiet_NaN()}) {
		TestSupport::ExpectInternalError([&] { estimator->GetVerdict(outside); }, "score");
	}
	TestSupport::ExpectInternalError(
	    [&] {
		    // The score is valid here, so the error can come only from the number of thresholds.
		    estimatorOf(nullptr, {}, {0.8f, 0.5f})->GetVerdict(0.5f);
	    },
	    "thresholds.Size() == 3");
}

TEST(QualityFeaturesEstimatorTests, ModelsSeeTheSelectedFeaturesInIdOrder)
{
	const CFeatures features = numberedFeatures();
	// Ids may repeat and need not ascend.
	const CPtr<CRecordingRegression> recording(new CRecordingRegression());
	// The model must receive -0.5, -0.5 and -3: sorting the ids or dropping the repeated one would
	// change the vector.
	const CPtr<CQualityFeaturesEstimator> selecting = estimatorOf(recording.Ptr(), {5, 5, 0});
	EXPECT_EQ(selecting->GetNumberOfFeatures(), 3);
	EXPECT_FLOAT_EQ(selecting->PredictRaw(features), 0.25f);
	EXPECT_EQ(recording->Seen, (std::vector<float>{features[5], features[5], features[0]}));

	const CPtr<KelpML::IRegressionModel> regression = trainedRegression();
	const CPtr<CQualityFeaturesEstimator> page = estimatorOf(regression.Ptr(), {7, 2, 40});
	const float raw = page->PredictRaw(features);
	// Exact equality holds because the same model gets the same three floats, and the estimator
	// only narrows the result to float.
	EXPECT_EQ(raw,
	          static_cast<float>(regression->Predict(vectorOf({features[7], features[2], features[40]}))));
	// Features 7, 2 and 40 are 0.5, -2 and 17, so the formula gives 0.25 + 0.5 + 1.7 + 0.3 = 2.75.
	// A swap of two ids would miss this by far more than the tolerance.
	EXPECT_NEAR(raw, 0.5 * features[7] - 0.25 * features[2] + 0.1 * features[40] + 0.3, 0.05);

	const CPtr<KelpML::IModel> classifier = trainedTwoClasses();
	const CPtr<CQualityFeaturesEstimator> block = estimatorOf(classifier.Ptr(), {3, 10});
	KelpML::CClassificationResult direct;
	ASSERT_TRUE(classifier->Classify(vectorOf({features[3], features[10]}), direct));
	// The estimator's answer is the probability of class 0, so a value below one half means class
	// 1.
	EXPECT_EQ(block->Classify(features), static_cast<float>(direct.Probabilities[0].GetValue()));
	// features 3 and 10 add up to -0.5 + 2 = 1.5, on the side of class 1; features 0 and 1 to -5.5.
	EXPECT_LT(block->Classify(features), 0.5f);
	EXPECT_GT(estimatorOf(classifier.Ptr(), {0, 1})->Classify(features), 0.5f);
}

TEST(QualityFeaturesEstimatorTests, ModelOfTheWrongKindIsAnInternalError)
{
	const CFeatures features = numberedFeatures();
	const CPtr<KelpML::IRegressionModel> regression = trainedRegression();
	const CPtr<KelpML::IModel> classifier = trainedTwoClasses();
	TestSupport::ExpectInternalError(
	    [&] {
		    // The number of ids fits the model, here two and below three for the regression, so
		    // the kind of model is the one thing wrong.
		    estimatorOf(classifier.Ptr(), {0, 1})->PredictRaw(features);
	    },
	    "regression != nullptr");
	TestSupport::ExpectInternalError(
	    [&] {
		    estimatorOf(regression.Ptr(), {0, 1, 2})->Classify(features);
	    },
	    "classifier != nullptr");
	TestSupport::ExpectInternalError([&] { estimatorOf(nullptr, {0})->PredictRaw(features); },
	                                 "regression != nullptr");
	TestSupport::ExpectInternalError(
	    [&] {
		    // This model is of the right kind but returns false, which must become an error
		    // instead of a score.
		    estimatorOf(CPtr<CRefusingClassifier>(new CRefusingClassifier()).Ptr(), {0})->Classify(features);
	    },
	    "classified");
	// Ids index the 63 features.
	TestSupport::ExpectInternalError([&] { estimatorOf(nullptr, {0, 63}); }, "isFeatureId");
}

TEST(QualityFeaturesEstimatorTests, ArchiveRoundTripsAndRefusesWhatItCannotHold)
{
	const CFeatures features = numberedFeatures();
	const CPtr<KelpML::IRegressionModel> regression = trainedRegression();
	// Thresholds and ids differ from the defaults used elsewhere, and the ids descend, so the
	// record has to keep both the values and their order.
	const CPtr<CQualityFeaturesEstimator> stored =
	    new CQualityFeaturesEstimator(regression.Ptr(), {0.9f, 0.6f, 0.1f}, {40, 7, 2}, 32, 60, 85);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*stored, L"estimator");
	// The record holds version 2, as the hand-written form of version 2 does.
	EXPECT_EQ(bytes, estimatorBytes(2, {0.9f, 0.6f, 0.1f}, {40, 7, 2}, regression.Ptr()));

	// Starts as an empty estimator, so everything compared below must have come from the record.
	CQualityFeaturesEstimator loaded;
	TestSupport::LoadFromBytes(loaded, bytes, L"estimator");
	EXPECT_EQ(idsOf(loaded), (std::vector<int>{40, 7, 2}));
	EXPECT_EQ(loaded.GetBlockSize(), 32);
	EXPECT_EQ(loaded.GetUnsharpCoeff(), 60);
	EXPECT_EQ(loaded.GetBlackThreshold(), 85);
	EXPECT_EQ(loaded.PredictRaw(features), stored->PredictRaw(features));
	// Takes a score above the highest threshold, one equal to each of the three and one below the
	// lowest, so a threshold that changed in the archive would move a verdict.
	for (const float score : {0.95f, 0.9f, 0.6f, 0.1f, 0.05f}) {
		EXPECT_EQ(loaded.GetVerdict(score), stored->GetVerdict(score)) << score;
	}

	// Each refused record leaves the estimator as it was.
	const auto expectRefused = [&](const std::vector<unsigned char>& record, const LObj::CError& error,
	                               const wchar_t* detail) {
		// An exception of another type is not caught here and fails the test as well.
		try {
			TestSupport::LoadFromBytes(loaded, record, L"estimator");
			ADD_FAILURE() << "the record was read";
		} catch (const LObj::CCheckError& raised) {
			EXPECT_TRUE(raised.Is(error)) << raised.what();
			// The error carries the name under which the bytes were opened; the second parameter
			// is compared only where a detail is given.
			EXPECT_EQ(raised.Param(0), L"estimator");
			if (detail != nullptr) {
				EXPECT_EQ(raised.Param(1), detail);
			}
		}
		// The refused records hold other ids, so a list taken over before the failure would show
		// here.
		EXPECT_EQ(idsOf(loaded), (std::vector<int>{40, 7, 2}));
	};
	// Version 3 is one above the version that is written, and the other fields are valid, so the
	// version alone is refused.
	expectRefused(estimatorBytes(3, {0.9f, 0.6f, 0.1f}, {1}, regression.Ptr()), LObj::ERR_BAD_ARCHIVE_VERSION,
	              nullptr);
	// These are the nearest invalid ids on either side of 0 to 62. A valid id comes first, so
	// every entry has to be checked.
	for (const int id : {63, -1}) {
		expectRefused(estimatorBytes(2, {0.9f, 0.6f, 0.1f}, {1, id}, regression.Ptr()), LObj::ERR_BAD_ARCHIVE,
		              nullptr);
	}
	// Versions 0 and 1 keep their model in the legacy format, which nothing here reads.
	for (const int version : {0, 1}) {
		// The model is null because reading must stop at the format, before any model is used.
		expectRefused(estimatorBytes(version, {0.9f, 0.6f, 0.1f}, {1}, nullptr), LObj::ERR_BAD_ARCHIVE,
		              L"legacy model format");
	}

	// A cut record ends in the end of the file.
	std::vector<unsigned char> cut = bytes;
	// The cut falls in the closing numbers, after the ids and the model have been read whole, so
	// the failure comes as late as it can.
	cut.resize(bytes.size() - 3);
	try {
		TestSupport::LoadFromBytes(loaded, cut, L"estimator");
		ADD_FAILURE() << "a cut record was read";
	} catch (const LObj::CFileException& exception) {
		// A short record is reported as a file exception, not as the check error raised for bad
		// contents.
		EXPECT_EQ(exception.Type(), LObj::FET_EndOfFile);
	}
	EXPECT_EQ(idsOf(loaded), (std::vector<int>{40, 7, 2}));
}

TEST(QualityFeaturesEstimatorTests, VerdictNamesConvertBothWaysInAnyCase)
{
	const struct
	{
		CQualityAssessmentResult::TVerdict Verdict;
		const wchar_t* Name;
		const wchar_t* OtherCase;
	} names[] = {
	    {CQualityAssessmentResult::SCV_Good, L"SCV_Good", L"scv_good"},
	    {CQualityAssessmentResult::SCV_GoodWithPossibleErrors, L"SCV_GoodWithPossibleErrors",
	     L"SCV_GOODWITHPOSSIBLEERRORS"},
	    {CQualityAssessmentResult::SCV_ManyErrors, L"SCV_ManyErrors", L"scv_manyErrors"},
	    {CQualityAssessmentResult::SCV_TotalyBad, L"SCV_TotalyBad", L"Scv_TotalyBAD"},
	};
	for (const auto& item : names) {
		EXPECT_EQ(LObj::UnicodeStr(item.Verdict), item.Name);
		for (const wchar_t* text : {item.Name, item.OtherCase}) {
			// Starts from a verdict other than the expected one, so a conversion that reports
			// success without writing its output is caught.
			CQualityAssessmentResult::TVerdict read = item.Verdict == CQualityAssessmentResult::SCV_Good
			                                              ? CQualityAssessmentResult::SCV_TotalyBad
			                                              : CQualityAssessmentResult::SCV_Good;
			EXPECT_TRUE(LObj::Value(text, read)) << LObj::Utf8FromUnicode(text);
			EXPECT_EQ(read, item.Verdict);
		}
	}
	// A failed conversion must leave the output alone. The first text differs from a real name by
	// one letter, and the second lacks the prefix.
	CQualityAssessmentResult::TVerdict unchanged = CQualityAssessmentResult::SCV_ManyErrors;
	for (const wchar_t* unknown : {L"SCV_TotallyBad", L"Good", L""}) {
		EXPECT_FALSE(LObj::Value(unknown, unchanged));
		EXPECT_EQ(unchanged, CQualityAssessmentResult::SCV_ManyErrors);
	}
	// The value 4 has no name among the verdicts, and converting it must raise an error rather
	// than return some text.
	TestSupport::ExpectInternalError(
	    [] { LObj::UnicodeStr(static_cast<CQualityAssessmentResult::TVerdict>(4)); },
	    "a verdict without a name");
}
