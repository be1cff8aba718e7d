/*
 * Tests the machine-learned classifier from loading data and classifying to training and storing.
 * A small card model, a generator that promises three features and hand-made hypotheses stand in
 * for a reader run, so the expected feature counts and probabilities can be worked out directly.
 * For reading, a classifier is initialised with a configuration and a context, then loads data,
 * then classifies; for training it is set up with a configuration alone. Results are compared with
 * those of the features calculator, the model or the trainer called without the classifier.
 * Refused calls are recognised by a fragment of the internal error, and several tests check that
 * the earlier state survives them.
 */
#include <MLHypothesesClassifier.h>

#include <ClassifierTrainingData.h>
#include <ExperimentalClassifiersTrainers.h>
#include <GboostClassifierTrainer.h>

#include "MLClassifierModels.h"
#include "TestHypothesis.h"

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <ReaderScenes.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/File.h>
#include <LObj/Registry.h>
#include <LObj/TextStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;
using MLClassifierTests::LinearModel;

// Used both to create the classifier and to check the class name that stored data give.
const wchar_t* const ClassifierClass = L"Image.Analysis.IDReader.MlHypothesesClassifier";

// A generator whose hypotheses carry three additional features; CTestHypothesis names it.
class CFeaturesGenerator : public IFieldHypothesesGenerator
{
public:
	void Initialize(CContext*, const CDocumentModel*) override {}
	// Does nothing because the tests pass their hypotheses to the classifier directly; only the
	// feature count below matters.
	void GenerateHypotheses(CFieldHypotheses&) override {}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	bool HasAdditionalFeatures() const override { return true; }
	// Must agree with the three values given to WithFeatures and with the default total in dataOf,
	// or loading the data is refused.
	int AdditionalFeaturesCount() const override { return 3; }
};
// The same name stands in the generator list of cardModel.
LOBJ_REGISTER_CLASS(CFeaturesGenerator, L"Test.IDReader.Generator");

// A model of the test's own: the same probabilities for every vector, or none at all.
class CFixedModel : public KelpML::IModel
{
public:
	// With classifies false the probabilities are still filled in but Classify returns false, so a
	// test can tell whether the return value is respected.
	CFixedModel(std::vector<double> probabilities, bool classifies = true)
	    : probabilities(std::move(probabilities)), classifies(classifies)
	{
	}
	// Follows the length of the list. Data for the two-field card need four probabilities, since
	// LoadData refuses a model with another class count.
	int GetClassCount() const override { return static_cast<int>(probabilities.size()); }
	// The vector is ignored, so this model works with a feature layout of any length.
	bool Classify(const KelpML::CFloatVectorDesc&, KelpML::CClassificationResult& result) const override
	{
		// Clears what an earlier call left, in case the caller reuses the result object.
		result.Probabilities.DeleteAll();
		for (const double value : probabilities) {
			result.Probabilities.Add(KelpML::CClassificationProbability(value));
		}
		return classifies;
	}

private:
	std::vector<double> probabilities;
	bool classifies;
};

// A card of two fields, Surname and Name: classes 0 to 3.
CPtr<CDocumentModel> cardModel()
{
	// The order of the fields sets their classes: Surname is 2 and Name is 3, after the two
	// classes that are not a single field.
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"Surname", 0, false, false)),
	                              CPtr<CFieldModel>(new CFieldModel(L"Name", 0, false, true))}));
	return CPtr<CDocumentModel>(
	    new CDocumentModel(L"Card", {page}, IDDT_IDCard, {L"Test.IDReader.Generator"}));
}

// A 400 x 250 page.
CPtr<CContext> pageContext()
{
	// The page's corners are those of the image, so hypothesis coordinates are also image
	// coordinates.
	return IDReaderTests::ContextOf(TestImages::WhiteImage(400, 250).Ptr(),
	                                {{{0, 0}, {400, 0}, {400, 250}, {0, 250}}});
}

// Hypotheses over the page, with qualities for both fields and, every other one, the generator's
// three features.
CFieldHypotheses someHypotheses(const CDocumentModel& model)
{
	// Positions, sizes and qualities all change with i, so that the feature vectors differ. The
	// last hypothesis, i = 5, starts at (270, 190) and reaches x = 400 and y = 220, still on the
	// page.
	CFieldHypotheses hypotheses;
	for (int i = 0; i < 6; i++) {
		const double x = 20.0 + 50 * i;
		const double y = 15.0 + 35 * i;
		CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
		hypothesis->OnPage(0, {{x, y}, {x + 80 + 10 * i, y + 2}, {x + 79 + 10 * i, y + 30}, {x - 1, y + 28}});
		// Fields start at class 2. For i = 0 and k = 2 the share is 0.2 and the six qualities are
		// 0.2, 0.8, -2, 4, 0.1 and about 0.83.
		for (int k = 2; k < 4; k++) {
			const double share = 0.1 * (i + k);
			hypothesis->WithQuality(model.GetFieldByClass(k).Ptr(),
			                        {share, 1 - share, 3.5 * i - k, 2.0 * k, share / 2, 0.9 - share / 3});
		}
		// Only odd i get features, which also keeps 1.0f / i from dividing by zero. Even ones have
		// none, yet their vectors must still have the length the model expects.
		if (i % 2 == 1) {
			hypothesis->WithFeatures({0.5f * i, -0.25f, 1.0f / i});
		}
		hypotheses.Add(CPtr<const IFieldHypothesis>(hypothesis.Ptr()));
	}
	return hypotheses;
}

CClassifierConfiguration configurationOf(const CDocumentModel* model)
{
	return CClassifierConfiguration(model, {CPtr<IFieldHypothesesGenerator>(new CFeaturesGenerator)});
}

// Data of the model with the calculator's default layout (or the one given).
CPtr<CMLHypothesesClassifierData> dataOf(KelpML::IModel* model, std::vector<int> quality = {0, 1, 2, 3, 4, 5},
                                         std::vector<int> geometry = {0, 1, 2, 3, 4, 5, 6, 7, 8},
                                         int total = 3)
{
	// The defaults give 2 fields x 6 qualities + 9 geometry values + 3 additional features = 24,
	// the feature count of the linear models used with them.
	CPtr<CMLHypothesesClassifierData> data(new CMLHypothesesClassifierData);
	data->SetClassifierModel(model);
	for (const int id : quality) {
		data->AddQualityFeature(id);
	}
	for (const int id : geometry) {
		data->AddGeometryFeature(id);
	}
	data->SetAdditionalFeaturesTotal(total);
	return data;
}

// Makes a classifier ready to classify. Initialize has to come before LoadData, which needs the
// configuration to check the data against.
CPtr<CMLHypothesesClassifier> reading(const CClassifierConfiguration& configuration, CContext* context,
                                      const IHypothesesClassifierData* data)
{
	CPtr<CMLHypothesesClassifier> classifier =
	    TestSupport::CreateRegistered<CMLHypothesesClassifier>(ClassifierClass);
	classifier->Initialize(configuration, context);
	classifier->LoadData(data);
	return classifier;
}

LObj::CArray<CFieldClassificationResult> classified(IHypothesesClassifier& classifier,
                                                    const CFieldHypotheses& hypotheses)
{
	// Classify demands an empty array, so each call gets a new one; the results match the
	// hypotheses by index.
	LObj::CArray<CFieldClassificationResult> results;
	classifier.Classify(hypotheses, results);
	EXPECT_EQ(results.Size(), hypotheses.Size());
	return results;
}

// Copies the probabilities into plain vectors so that whole result sets can be compared with ==.
std::vector<std::vector<double>> probabilitiesOf(const LObj::CArray<CFieldClassificationResult>& results)
{
	std::vector<std::vector<double>> all;
	for (const CFieldClassificationResult& result : results) {
		all.emplace_back(result.GetProbabilities().begin(), result.GetProbabilities().end());
	}
	return all;
}

// The card, its configuration with the features generator, a page and hypotheses on it.
class MLHypothesesClassifierTests : public testing::Test
{
protected:
	// Members are initialised in the order of declaration, and the configuration and the
	// hypotheses are built from the model, so it has to stay first.
	const CPtr<CDocumentModel> model = cardModel();
	const CClassifierConfiguration configuration = configurationOf(model.Ptr());
	const CPtr<CContext> context = pageContext();
	const CFieldHypotheses hypotheses = someHypotheses(*model);
};

TEST_F(MLHypothesesClassifierTests, ProbabilitiesAreTheModels)
{
	// 2 fields x 3 quality ids + 4 geometry ids + 3 additional features.
	const CPtr<KelpML::IModel> linear = LinearModel(4, 13, 3);
	// The ids are a subset in mixed order: a classifier that fell back on the default layout or
	// sorted the ids would give the model a different vector.
	const CPtr<CMLHypothesesClassifierData> data = dataOf(linear.Ptr(), {4, 0, 5}, {6, 5, 0, 1});
	const LObj::CArray<CFieldClassificationResult> results =
	    classified(*reading(configuration, context.Ptr(), data.Ptr()), hypotheses);

	// The same steps called directly: the data's layout, the model, the first class of the highest
	// probability.
	const CHypothesisFeaturesCalculator calculator(configuration, data.Ptr());
	ASSERT_EQ(calculator.TotalFeaturesCount(), 13);
	std::vector<int> bestClasses;
	for (int i = 0; i < hypotheses.Size(); i++) {
		KelpML::CClassificationResult expected;
		ASSERT_TRUE(
		    linear->Classify(calculator.CalculateFeatures(hypotheses[i].Ptr(), context.Ptr()), expected));
		ASSERT_EQ(results[i].GetClassesCount(), 4);
		int best = 0;
		for (int k = 0; k < 4; k++) {
			// Exact equality is intended, because both sides come from the same model on the same
			// features.
			EXPECT_EQ(results[i].GetProbabilities()[k], expected.Probabilities[k].GetValue());
			// The strict comparison keeps the earlier class when two are equal.
			best = expected.Probabilities[k].GetValue() > expected.Probabilities[best].GetValue() ? k : best;
		}
		EXPECT_EQ(results[i].GetBestClass(), best);
		// Collected so that the check after the loop can show that more than one class occurs;
		// with a single class for all hypotheses the comparison above would prove little.
		bestClasses.push_back(best);
	}
	// The hypotheses are told apart.
	EXPECT_NE(std::count(bestClasses.begin(), bestClasses.end(), bestClasses[0]), hypotheses.Size());

	struct CCase
	{
		const char* Name;
		std::vector<double> Probabilities;
		// -1: the internal error mentioning the fragment.
		int BestClass;
		// Part of the expected error text, used only by cases whose best class is -1.
		const char* Fragment;
	};
	// In the first case classes 1 and 3 both have 0.4 and the lower number wins. With zeros
	// throughout no class is chosen, and that is an error rather than class 0.
	const std::vector<CCase> cases = {
	    {"the first of equal ones", {0.1, 0.4, 0.1, 0.4}, 1, ""},
	    {"all equal", {0.25, 0.25, 0.25, 0.25}, 0, ""},
	    {"one class", {0, 0, 1, 0}, 2, ""},
	    {"no positive probability", {0, 0, 0, 0}, -1, "bestClass >= 0"},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// The probabilities do not depend on the hypothesis, so all six results of a case must be
		// the same.
		const CPtr<KelpML::IModel> fixed(new CFixedModel(test.Probabilities));
		const CPtr<CMLHypothesesClassifier> classifier =
		    reading(configuration, context.Ptr(), dataOf(fixed.Ptr()).Ptr());
		if (test.BestClass < 0) {
			// A separate array, because the classified helper would expect one result per
			// hypothesis.
			LObj::CArray<CFieldClassificationResult> refused;
			TestSupport::ExpectInternalError([&] { classifier->Classify(hypotheses, refused); },
			                                 test.Fragment);
			continue;
		}
		for (const CFieldClassificationResult& result : classified(*classifier, hypotheses)) {
			EXPECT_EQ(result.GetBestClass(), test.BestClass);
			EXPECT_EQ(std::vector<double>(result.GetProbabilities().begin(), result.GetProbabilities().end()),
			          test.Probabilities);
		}
	}
	// No hypotheses is valid input and gives an empty result.
	EXPECT_TRUE(classified(*reading(configuration, context.Ptr(), data.Ptr()), {}).IsEmpty());
}

TEST_F(MLHypothesesClassifierTests, StoredDataClassifiesAsBefore)
{
	// Again 2 x 3 + 4 + 3 = 13 features, with another choice of ids.
	const CPtr<KelpML::IModel> linear = LinearModel(4, 13, 11);
	const CPtr<CMLHypothesesClassifier> classifier =
	    reading(configuration, context.Ptr(), dataOf(linear.Ptr(), {5, 3, 0}, {8, 6, 5, 2}).Ptr());
	const LObj::CArray<CFieldClassificationResult> before = classified(*classifier, hypotheses);

	// Stored in the document model's file and read back (the hypotheses know the qualities of the
	// first model's fields).
	model->SetHypothesesClassifierData(classifier->StoreData().Ptr());
	const CPtr<CDocumentModel> loaded(new CDocumentModel);
	// The data travel inside the whole document model, so this also covers how the model stores
	// and restores its classifier data.
	TestSupport::LoadFromBytes(*loaded, TestSupport::StoreToBytes(*model, L"model"), L"model");
	const CPtr<const IHypothesesClassifierData> data = loaded->GetHypothesesClassifierData();
	ASSERT_EQ(data->GetClassifierClassName(), ClassifierClass);
	// Created by the name the loaded data give and used through the interface, which shows that
	// the data alone lead to the right class.
	const CPtr<IHypothesesClassifier> reloaded =
	    LObj::CheckedCast<IHypothesesClassifier>(LObj::DoCreateObject(data->GetClassifierClassName()));
	ASSERT_NE(reloaded, nullptr);
	reloaded->Initialize(configuration, context.Ptr());
	reloaded->LoadData(data.Ptr());
	const LObj::CArray<CFieldClassificationResult> after = classified(*reloaded, hypotheses);
	// Compared exactly: the stored weights and feature layout must come back without rounding or
	// reordering.
	EXPECT_EQ(probabilitiesOf(after), probabilitiesOf(before));
	for (int i = 0; i < before.Size(); i++) {
		EXPECT_EQ(after[i].GetBestClass(), before[i].GetBestClass());
	}
}

TEST_F(MLHypothesesClassifierTests, LoadedDataMustFitTheGenerators)
{
	// With no generators there are no additional features, so a vector has at most 2 x 6 + 9 = 21
	// values.
	const CClassifierConfiguration withoutGenerators(model.Ptr(), {});
	const CPtr<KelpML::IModel> linear = LinearModel(4, 21, 5);

	// A new data object's total of -1 fits any generators; it has no model to classify with.
	for (const CClassifierConfiguration& any : {configuration, withoutGenerators}) {
		// Loading succeeds even without a model; the lack of one is reported when the classifier
		// has to classify or store.
		const CPtr<CMLHypothesesClassifier> classifier = reading(
		    any, context.Ptr(), CPtr<CMLHypothesesClassifierData>(new CMLHypothesesClassifierData).Ptr());
		LObj::CArray<CFieldClassificationResult> results;
		TestSupport::ExpectInternalError([&] { classifier->Classify(hypotheses, results); },
		                                 "model != nullptr");
		TestSupport::ExpectInternalError([&] { classifier->StoreData(); }, "model != nullptr");
	}

	// Data the generators' three features do not fit leave the classifier as it was.
	const CPtr<CMLHypothesesClassifierData> fitting =
	    dataOf(LinearModel(4, 24, 5).Ptr(), {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3);
	const CPtr<CMLHypothesesClassifier> classifier = reading(configuration, context.Ptr(), fitting.Ptr());
	// The reference for the cases below, which all act on this one classifier.
	const std::vector<std::vector<double>> before = probabilitiesOf(classified(*classifier, hypotheses));
	struct CCase
	{
		const char* Name;
		CPtr<CMLHypothesesClassifierData> Data;
		const char* Fragment;
	};
	// Each case has one misfit. The generators supply three features, so totals of 0 and 4 are
	// both refused; 9 is one past the last geometry id; and the card has four classes where the
	// last model has three.
	const std::vector<CCase> cases = {
	    {"a total of 0", dataOf(linear.Ptr(), {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0),
	     "storedTotal == -1"},
	    {"a total of 4", dataOf(linear.Ptr(), {0}, {0}, 4), "storedTotal == -1"},
	    {"geometry id 9", dataOf(linear.Ptr(), {0}, {9}, 3), "GF_Count"},
	    {"a model of three classes", dataOf(LinearModel(3, 24, 5).Ptr()), "GetClassCount()"},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// The data have to be checked in full before anything is taken over. A classifier left
		// with the new model and the old layout, or the reverse, would give different
		// probabilities in the next line.
		TestSupport::ExpectInternalError([&] { classifier->LoadData(test.Data.Ptr()); }, test.Fragment);
		EXPECT_EQ(probabilitiesOf(classified(*classifier, hypotheses)), before);
	}
	// Without the generator the total of 0 fits.
	reading(withoutGenerators, context.Ptr(), cases[0].Data.Ptr());
}

TEST_F(MLHypothesesClassifierTests, Contracts)
{
	const CPtr<KelpML::IModel> linear = LinearModel(4, 24, 5);
	const CPtr<CMLHypothesesClassifierData> data = dataOf(linear.Ptr());

	// A valid data object of a foreign class: the conversion to the machine-learned data yields
	// null, so it fails the same check as passing no data.
	class COtherData : public IHypothesesClassifierData
	{
	public:
		LObj::CUnicodeString GetClassifierClassName() const override { return L"Other"; }
		void Serialize(LObj::CArchive&) override {}
	};
	struct CCase
	{
		const char* Name;
		// Holds the whole sequence of calls, and the error may come from any of them; the fragment
		// tells which check was reached.
		std::function<void(CMLHypothesesClassifier&)> Act;
		const char* Fragment;
	};
	// Passes a new empty array, so that the array is never the reason for a failure here.
	const auto classify = [&](CMLHypothesesClassifier& classifier) {
		LObj::CArray<CFieldClassificationResult> results;
		classifier.Classify(hypotheses, results);
	};
	// The cases walk through the order of calls that the classifier demands: Initialize with a
	// context, LoadData, then Classify into an empty array, with StoreData only once there is a
	// model.
	const std::vector<CCase> cases = {
	    {"initialised without context",
	     [&](CMLHypothesesClassifier& c) { c.Initialize(configuration, nullptr); }, "newContext != nullptr"},
	    {"classifying before LoadData",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     classify(c);
	     },
	     "model != nullptr && calculator != nullptr"},
	    {"classifying after training set-up, without context",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     // The training set-up discards the context given just before. LoadData still succeeds
		     // because a configuration is present, and only Classify misses the context.
		     c.InitializeForTraining(configuration);
		     c.LoadData(data.Ptr());
		     classify(c);
	     },
	     "context != nullptr"},
	    {"classifying into a non-empty array",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     c.LoadData(data.Ptr());
		     LObj::CArray<CFieldClassificationResult> results;
		     // One result is enough to make the array non-empty; its content does not matter.
		     results.Add(CFieldClassificationResult(0, 4));
		     c.Classify(hypotheses, results);
	     },
	     "results.IsEmpty()"},
	    {"a model that cannot classify",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     // The model has the four classes of the card, so loading accepts it and the failure
		     // comes from Classify alone.
		     c.LoadData(dataOf(CPtr<KelpML::IModel>(new CFixedModel({1, 0, 0, 0}, false)).Ptr()).Ptr());
		     classify(c);
	     },
	     "isClassified"},
	    {"loading before initialisation", [&](CMLHypothesesClassifier& c) { c.LoadData(data.Ptr()); },
	     "configuration.has_value()"},
	    {"loading another class's data",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     c.LoadData(CPtr<COtherData>(new COtherData).Ptr());
	     },
	     "mlData != nullptr"},
	    {"loading no data",
	     [&](CMLHypothesesClassifier& c) {
		     c.Initialize(configuration, context.Ptr());
		     c.LoadData(nullptr);
	     },
	     "mlData != nullptr"},
	    {"storing before LoadData", [&](CMLHypothesesClassifier& c) { c.StoreData(); }, "model != nullptr"},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// A new classifier for each case, so that no set-up carries over from the one before.
		const CPtr<CMLHypothesesClassifier> classifier =
		    TestSupport::CreateRegistered<CMLHypothesesClassifier>(ClassifierClass);
		TestSupport::ExpectInternalError([&] { test.Act(*classifier); }, test.Fragment);
	}
}

// Training images of the card: on each 400 x 250 page a Surname bar near the top, a Name bar below
// it, a box over both (several fields at once) and text elsewhere, shifted a little from image to
// image; with the labels 2, 3, 1 and 0.
struct CTrainingImages
{
	// Contexts, Hypotheses and Classes run in parallel, one entry per image. The contexts are used
	// again after training to classify each image on its own page.
	std::vector<CPtr<CContext>> Contexts;
	std::vector<CFieldHypotheses> Hypotheses;
	// The inner list follows the order of the image's hypotheses.
	std::vector<std::vector<int>> Classes;
	// The same hypotheses and labels in the form the trainers take.
	CPtr<CHypothesesDump> Dump;
};

CTrainingImages trainingImages(const CDocumentModel& model, int imageCount)
{
	CTrainingImages images;
	images.Dump = new CHypothesesDump;
	// The generator restarts from the same seed on each call, so the set of one image equals the
	// first image of the set of twelve.
	std::mt19937 random(17);
	std::uniform_real_distribution<double> shift(-8, 8);
	// Corners run from the top left to the top right, bottom right and bottom left.
	const auto box = [](double x, double y, double width, double height) {
		return LObj::CVector<CFPoint, 4>{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
	};
	for (int i = 0; i < imageCount; i++) {
		const double dx = shift(random);
		const double dy = shift(random);
		// With shifts of at most 8 the boxes all stay on the page: the text box ends at most at x
		// = 240 + 120 = 360 and y = 188 + 38 = 226. The Surname bar ends at y = 62 at the lowest
		// and the Name bar starts at 72 at the highest, so they never meet.
		const std::vector<std::pair<LObj::CVector<CFPoint, 4>, int>> placed = {
		    {box(30 + dx, 30 + dy, 200 + 2 * dx, 24), 2}, {box(30 + dx, 80 + dy, 150 - 2 * dy, 24), 3},
		    {box(25 + dx, 25 + dy, 220, 85 + dx), 1},     {box(200 + 5 * dx, 180 + dy, 120, 30 + dy), 0},
		    {box(290 + dx, 40 - dy, 60, 60), 0},
		};
		CFieldHypotheses hypotheses;
		std::vector<int> classes;
		for (const auto& [corners, label] : placed) {
			CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
			hypothesis->OnPage(0, corners);
			// The own field fits a little better.
			for (int k = 2; k < model.GetClassesCount(); k++) {
				// Label 2 gives 0.6 for Surname and 0.2 for Name, label 3 the reverse. Labels 0
				// and 1 get 0.2 for both fields, so only geometry can tell these two apart.
				const double fit = k == label ? 0.6 : 0.2;
				hypothesis->WithQuality(model.GetFieldByClass(k).Ptr(), {fit, fit, fit, fit, fit, fit});
			}
			hypotheses.Add(CPtr<const IFieldHypothesis>(hypothesis.Ptr()));
			classes.push_back(label);
		}
		// Added before the dump is made, because the dump is built on the last context in the
		// list.
		images.Contexts.push_back(pageContext());
		CPtr<CImageHypothesesDump> imageDump(
		    new CImageHypothesesDump(hypotheses, images.Contexts.back().Ptr()));
		for (size_t k = 0; k < classes.size(); k++) {
			// Labels are set by index, so the dump has to keep the order in which the hypotheses
			// were added.
			imageDump->SetClass(static_cast<int>(k), classes[k]);
		}
		images.Dump->AddInformation(imageDump.Ptr());
		images.Hypotheses.push_back(hypotheses);
		images.Classes.push_back(classes);
	}
	return images;
}

// A model's record, to compare models.
std::vector<unsigned char> recordOf(const LObj::CPtr<KelpML::IModel>& model)
{
	LObj::CMemoryFile file(L"model");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	// The parameter is const, so SerializeModel gets a pointer of its own to work with.
	LObj::CPtr<KelpML::IModel> stored = model;
	KelpML::SerializeModel(archive, stored);
	archive.Close();
	return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
}

// Runs a trainer without the classifier around it, which gives the model the classifier is
// expected to store.
template <class TTrainer>
std::vector<unsigned char> trainedDirectly(const CClassifierConfiguration& configuration,
                                           const CClassifierTrainingData& data)
{
	TTrainer trainer(configuration, data);
	LObj::CPtr<KelpML::IModel> model;
	// The trainer hands its model back through the argument.
	trainer.Train(model);
	return recordOf(model);
}

TEST(MLHypothesesClassifierTrainingTests, TrainsEachKindOnItsDump)
{
	const CPtr<CDocumentModel> model = cardModel();
	// No generator with additional features: the default layout of 2 x 6 + 9 features.
	const CClassifierConfiguration configuration(model.Ptr(), {});
	// Twelve images with five hypotheses each give 60 training examples, of which 24 have class 0
	// and 12 each of the other classes.
	const CTrainingImages images = trainingImages(*model, 12);
	using TDirectTraining = std::function<std::vector<unsigned char>(const CClassifierConfiguration&,
	                                                                 const CClassifierTrainingData&)>;
	struct CCase
	{
		// Passed on in the training data; the classifier picks its trainer by it.
		THypothesesClassifier Kind;
		// The model of the kind's trainer, trained on the same data without the classifier.
		TDirectTraining Direct;
	};
	const std::vector<CCase> cases = {
	    {HC_GradientBoosting, trainedDirectly<CGboostClassifierTrainer>},
	    {HC_OneVersusAllGradientBoosting, trainedDirectly<COneVsAllGboostClassifierTrainer>},
	    {HC_Linear, trainedDirectly<CLinearClassifierTrainer>},
	    {HC_Svm, trainedDirectly<CSVMClassifierTrainer>},
	};
	// Equal records collapse in a set, so its final size shows whether two kinds produced the same
	// model.
	std::set<std::vector<unsigned char>> distinctModels;
	for (const CCase& test : cases) {
		SCOPED_TRACE(testing::Message() << "kind " << test.Kind);
		const CPtr<CMLHypothesesClassifier> classifier =
		    TestSupport::CreateRegistered<CMLHypothesesClassifier>(ClassifierClass);
		classifier->InitializeForTraining(configuration);
		// Loading empty data before training is allowed: its total of -1 fits the configuration
		// and its lists hold no ids.
		classifier->LoadData(CPtr<CMLHypothesesClassifierData>(new CMLHypothesesClassifierData).Ptr());
		LObj::CTextStream log;
		const CClassifierTrainingData data(images.Dump.Ptr(), &log, nullptr, test.Kind, false);
		const Cobalt::CPair<double, double> quality = classifier->Train(data);
		// The boxes are separable by design, so each kind is expected to reach exactly 1.0 on this
		// data.
		EXPECT_EQ(quality.First, 1.0);
		EXPECT_EQ(quality.Second, 0.0);
		const std::string text(log.GetText().begin(), log.GetText().end());
		// rfind with position 0 tests for a prefix; what a trainer logs after these two lines is
		// left open.
		EXPECT_EQ(text.rfind("Calculating features\r\nTraining\r\n", 0), 0u) << text;

		const CPtr<CMLHypothesesClassifierData> stored =
		    LObj::CheckedCast<CMLHypothesesClassifierData>(classifier->StoreData());
		ASSERT_NE(stored, nullptr);
		const std::vector<unsigned char> record = recordOf(stored->GetClassifierModel());
		// Byte equality requires training to be repeatable: the same configuration and data must
		// give the same model twice.
		EXPECT_EQ(record, test.Direct(configuration, data));
		distinctModels.insert(record);
		EXPECT_EQ(stored->GetClassifierModel()->GetClassCount(), 4);
		// The loaded data had no ids, so the six quality and nine geometry ids come from training,
		// which records the layout its model was trained with.
		EXPECT_EQ(stored->QualityFeaturesCount(), 6);
		EXPECT_EQ(stored->GeometryFeaturesCount(), 9);
		// Training with no generators fixes the total at 0, no longer the -1 of new data, so the
		// stored data now demand a matching configuration.
		EXPECT_EQ(stored->GetAdditionalFeaturesTotal(), 0);

		// The trained classifier labels its own training hypotheses, image by image.
		for (size_t i = 0; i < images.Contexts.size(); i++) {
			// The training set-up leaves no context, so one is given before classifying.
			// Initialising again must keep the trained model, as nothing is loaded in between.
			classifier->Initialize(configuration, images.Contexts[i].Ptr());
			const LObj::CArray<CFieldClassificationResult> results =
			    classified(*classifier, images.Hypotheses[i]);
			for (int k = 0; k < results.Size(); k++) {
				EXPECT_EQ(results[k].GetBestClass(), images.Classes[i][k])
				    << "image " << i << ", hypothesis " << k;
			}
		}
	}
	// Each kind makes a model of its own.
	EXPECT_EQ(distinctModels.size(), cases.size());
}

// Covers which kinds Train accepts, how the parameter search fails, and that a failed call leaves
// the earlier model in place.
TEST(MLHypothesesClassifierTrainingTests, KindsAndTheParameterSearch)
{
	const CPtr<CDocumentModel> model = cardModel();
	const CClassifierConfiguration configuration(model.Ptr(), {});
	const CTrainingImages images = trainingImages(*model, 12);
	// Too few hypotheses for the search's cross-validation, enough for training.
	const CTrainingImages few = trainingImages(*model, 1);
	LObj::CTextStream log;
	const CPtr<CMLHypothesesClassifier> classifier =
	    TestSupport::CreateRegistered<CMLHypothesesClassifier>(ClassifierClass);
	// No set-up has been made yet, so Train is refused before the kind or the amount of data can
	// matter.
	TestSupport::ExpectInternalError(
	    [&] { classifier->Train(CClassifierTrainingData(few.Dump.Ptr(), &log, nullptr, HC_Linear, false)); },
	    "configuration.has_value()");
	classifier->InitializeForTraining(configuration);
	// Trains without any LoadData before it: the configuration alone is enough.
	classifier->Train(CClassifierTrainingData(images.Dump.Ptr(), &log, nullptr, HC_Linear, false));
	// The complete stored data, ids and total included, so the comparison after each failure
	// covers more than the model.
	const std::vector<unsigned char> trained =
	    TestSupport::StoreToBytes(*classifier->StoreData(), L"trained");

	struct CCase
	{
		const char* Name;
		const CHypothesesDump* Dump;
		// An int rather than the enumeration, so that a case can hold -1; the cast is made when
		// the training data are built.
		int Kind;
		// Asks for the parameter search before training.
		bool Tune;
		// For the two tuning cases this is a source file name, which tells whose search raised the
		// error.
		const char* Fragment;
	};
	const std::vector<CCase> cases = {
	    {"the heuristic kind", images.Dump.Ptr(), HC_Heuristic, false,
	     "a kind of the machine-learned classifier"},
	    {"the naive kind", images.Dump.Ptr(), HC_Naive, false, "a kind of the machine-learned classifier"},
	    {"a negative kind", images.Dump.Ptr(), -1, false, "a kind of the machine-learned classifier"},
	    // The search runs before training: the linear trainer has none, the boosting search needs
	    // more hypotheses than training does.
	    {"tuning the linear kind", images.Dump.Ptr(), HC_Linear, true, "MLClassifierTrainer.cpp"},
	    {"tuning boosting on too few hypotheses", few.Dump.Ptr(), HC_GradientBoosting, true,
	     "GboostClassifierTrainer.cpp"},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// The same classifier goes through all the cases, so damage from one failed call would
		// also show in those that follow.
		TestSupport::ExpectInternalError(
		    [&] {
			    classifier->Train(CClassifierTrainingData(
			        test.Dump, &log, nullptr, static_cast<THypothesesClassifier>(test.Kind), test.Tune));
		    },
		    test.Fragment);
		// The classifier keeps what it learnt before.
		EXPECT_EQ(TestSupport::StoreToBytes(*classifier->StoreData(), L"trained"), trained);
	}
	// Untuned, the few hypotheses train.
	EXPECT_GT(
	    classifier->Train(CClassifierTrainingData(few.Dump.Ptr(), &log, nullptr, HC_GradientBoosting, false))
	        .First,
	    0.0);
}

} // namespace
