/*
 * Checks a classifier that passes vectors through a chain of feature transformers before an inner
 * linear model sees them. Models come from one trainer helper, classification results are
 * flattened into comparable values, and records travel through in-memory archives. The tests set
 * the model against a reference assembled by hand, reuse a trainer, reread a record and feed in
 * altered ones. Results are compared exactly, so training and the random problems have to be
 * repeatable.
 */
#include "TransformerTestData.h"

#include <FeaturesTransformingModel.h>

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/OneVersusAll.h>

#include <gtest/gtest.h>

using namespace Image;
using namespace TransformerTestData;
using LObj::CPtr;

namespace {

// A chain that learns something and a trainer over it.
std::unique_ptr<CFeaturesTransformingTraniningModel> rbfLinearTrainer()
{
	// Each call builds a new chain, so trainers from separate calls share no learnt ranges or
	// samples.
	return std::make_unique<CFeaturesTransformingTraniningModel>(MinMaxRbfMinMax(2.f).Ptr(),
	                                                             new KelpML::CLinear(L2Params()));
}

// A copy of a classification result that can be compared. The defaulted equality compares the
// doubles exactly, and vectors of different length are unequal.
struct CResult
{
	int PreferredClass;
	std::vector<double> Probabilities;

	bool operator==(const CResult&) const = default;
};

// Vector may be a sparse vector, a dense one or a description. A failed Classify is recorded
// without stopping the test, so the result is still copied.
template <class Vector> CResult classify(const KelpML::IModel& model, const Vector& vector)
{
	KelpML::CClassificationResult result;
	EXPECT_TRUE(model.Classify(vector, result));
	CResult values{result.PreferredClass, {}};
	for (const KelpML::CClassificationProbability& probability : result.Probabilities) {
		values.Probabilities.push_back(probability.GetValue());
	}
	return values;
}

std::vector<CResult> classifyRows(const KelpML::IModel& model, const KelpML::IProblem& problem)
{
	std::vector<CResult> results;
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		results.push_back(classify(model, problem.GetMatrix().GetRow(i)));
	}
	return results;
}

// SerializeModel serves both directions and the archive's mode decides which. Taking the pointer
// by value gives the lambda a non-const one to pass.
LObj::CArray<unsigned char> stored(CPtr<KelpML::IModel> model)
{
	return Bytes([&](LObj::CArchive& archive) { KelpML::SerializeModel(archive, model); });
}

// The pointer starts null and is filled from the record; a refused record leaves through the
// exception instead of returning null.
CPtr<KelpML::IModel> loaded(const LObj::CArray<unsigned char>& bytes)
{
	CPtr<KelpML::IModel> model;
	Read(bytes, [&](LObj::CArchive& archive) { KelpML::SerializeModel(archive, model); });
	return model;
}

} // namespace

TEST(FeaturesTransformingModelTests, ClassifiesAsTheInnerModelOnTransformedVectors)
{
	for (const int classCount : {2, 3}) {
		SCOPED_TRACE(classCount);
		const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(60, 4, classCount, 31);
		const CPtr<KelpML::IModel> model = rbfLinearTrainer()->Train(*problem);
		ASSERT_EQ(model->GetClassCount(), classCount);

		// The reference: the same chain initialised alone, then one versus all of the inner
		// trainer on the transformed problem, even for two classes.
		const CPtr<CSequentalFeaturesTransfromer> chain = MinMaxRbfMinMax(2.f);
		// Initialize has to come before Transform, because the chain learns from the problem
		// first. This chain is a different object from the trainer's, so equal results also need
		// the sampler to repeat its draws.
		chain->Initialize(problem.Ptr());
		KelpML::CLinear inner(L2Params());
		const CPtr<KelpML::IModel> reference =
		    KelpML::COneVersusAll(inner).Train(*chain->Transform(problem.Ptr()));
		// Makes sure the reference really is a one versus all model, or the comparison below would
		// not show how two classes are handled.
		ASSERT_NE(dynamic_cast<const KelpML::COneVersusAllModel*>(reference.Ptr()), nullptr);
		int right = 0;
		for (int i = 0; i < problem->GetVectorCount(); i++) {
			const KelpML::CSparseFloatVector sparse =
			    FeaturesTransformerTools::SparseVectorOf(problem->GetMatrix().GetRow(i));
			const CResult result = classify(*model, sparse);
			EXPECT_EQ(result, classify(*reference, chain->Transform(sparse))) << i;
			// The dense form and the description give the same.
			EXPECT_EQ(classify(*model, KelpML::CFloatVector(sparse.GetDesc(), 4)), result) << i;
			EXPECT_EQ(classify(*model, sparse.GetDesc()), result) << i;
			right += result.PreferredClass == problem->GetClass(i) ? 1 : 0;
		}
		// Agreement alone would also hold for two useless models. With 60 vectors the bound is 54,
		// so at least 55 must be right.
		EXPECT_GT(right, problem->GetVectorCount() * 9 / 10);
	}
}

TEST(FeaturesTransformingModelTests, TrainingAgainLeavesEarlierModelsAsTheyWere)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(60, 4, 3, 41);
	const std::unique_ptr<CFeaturesTransformingTraniningModel> trainer = rbfLinearTrainer();
	const CPtr<KelpML::IModel> first = trainer->Train(*problem);
	const std::vector<CResult> before = classifyRows(*first, *problem);

	// The second problem has 6 features and 2 classes instead of 4 and 3. If the first model
	// shared the trainer's chain, learning the new problem would change its results.
	const CPtr<KelpML::IModel> second = trainer->Train(*RandomProblem(30, 6, 2, 43));
	EXPECT_EQ(second->GetClassCount(), 2);
	EXPECT_EQ(classifyRows(*first, *problem), before);
}

TEST(FeaturesTransformingModelTests, ModelRecordReadsBackAndClassifiesTheSame)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(60, 4, 3, 51);
	const CPtr<KelpML::IModel> model = rbfLinearTrainer()->Train(*problem);
	const LObj::CArray<unsigned char> bytes = stored(model);
	const CPtr<KelpML::IModel> reread = loaded(bytes);
	ASSERT_NE(dynamic_cast<const CFeaturesTransformingModel*>(reread.Ptr()), nullptr);
	EXPECT_EQ(KelpML::GetModelName(*reread), "Image.FT.FeaturesTransformingModelClassName");
	EXPECT_EQ(reread->GetClassCount(), 3);
	EXPECT_EQ(classifyRows(*reread, *problem), classifyRows(*model, *problem));
	// Storing the reread model must give identical bytes, which also covers stored state that
	// classification would not reveal.
	EXPECT_EQ(stored(reread), bytes);
}

TEST(FeaturesTransformingModelTests, BadRecordsAreRefused)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(30, 4, 2, 61);
	const CPtr<KelpML::IModel> model = rbfLinearTrainer()->Train(*problem);
	const LObj::CArray<unsigned char> bytes = stored(model);
	// The record: the model name (int32 length, bytes), then the model's version.
	const int versionAt =
	    4 + static_cast<int>(std::string("Image.FT.FeaturesTransformingModelClassName").size());
	// The name has 43 characters, so the version is at offset 4 + 43 = 47. Checking the byte first
	// ensures that the loop below changes the version and nothing else.
	ASSERT_EQ(bytes[versionAt], 1);
	const struct
	{
		int Version;
		const LObj::CError& Error;
	} cases[] = {{2, LObj::ERR_BAD_ARCHIVE_VERSION}, {0, LObj::ERR_BAD_ARCHIVE}};
	for (const auto& item : cases) {
		SCOPED_TRACE(item.Version);
		LObj::CArray<unsigned char> changed = bytes;
		changed[versionAt] = static_cast<unsigned char>(item.Version);
		try {
			loaded(changed);
			ADD_FAILURE() << "read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(item.Error)) << error.what();
			// The parameter is the file name that Read gives its memory file.
			EXPECT_EQ(error.Param(0), L"test archive");
		}
	}

	// The transformer slot must hold a transformer.
	const auto recordWith = [](const wchar_t* transformerName) {
		// Writes a record by hand in the order the model reads it: name, version, inner model,
		// transformer. A null name writes a null object into the last slot.
		return Bytes([&](LObj::CArchive& archive) {
			archive << LObj::CString("Image.FT.FeaturesTransformingModelClassName");
			archive.WriteSmallValue(1);
			CPtr<KelpML::IModel> inner(new KelpML::CLinearBinaryModel(KelpML::CFloatVector(2, 1.f), 0));
			KelpML::SerializeModel(archive, inner);
			archive.WriteObject(transformerName != nullptr ? LObj::DoCreateObject(transformerName).Ptr()
			                                               : nullptr);
		});
	};
	// The same record with a real transformer loads, so the refusals below come from the
	// transformer slot alone.
	EXPECT_NO_THROW(loaded(recordWith(L"Image.FT.MinMaxFeaturesTransformerClassName")));
	// One name creates an object of another type, the other case leaves the slot null. The cast
	// gives both list elements the same type, which the braced list needs.
	for (const wchar_t* name :
	     {L"Test.FeaturesTransformer.ForeignObject", static_cast<const wchar_t*>(nullptr)}) {
		try {
			loaded(recordWith(name));
			ADD_FAILURE() << "read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
		}
	}

	EXPECT_THROW(CFeaturesTransformingModel(nullptr, MinMaxRbfMinMax(1.f).Ptr()), LObj::CInternalError);
	EXPECT_THROW(CFeaturesTransformingTraniningModel(nullptr, new KelpML::CLinear(L2Params())),
	             LObj::CInternalError);
	// A default-constructed model has neither an inner model nor a transformer, so classifying
	// with it is an internal error.
	KelpML::CClassificationResult result;
	EXPECT_THROW(CFeaturesTransformingModel().Classify(KelpML::CFloatVector(2), result),
	             LObj::CInternalError);
}
