/*
 * Tests how heat scores and thresholds turn hypotheses into field classes, which calls are
 * refused, how the parameters are stored, and how a grid search trains them. Hypotheses are
 * described by CHypothesisSpec and built for the five fields of passportModel, classes 2 to 6;
 * class 0 stands for no field, and training predicts class 1 for a hypothesis of several fields.
 * Reading needs Initialize with a context, while InitializeForTraining leaves the classifier
 * without one. The training log runs to millions of lines, so it is counted or hashed as it is
 * written and not kept.
 */
#include <HeuristicClassifier.h>

#include "LiteralHeuristicSearch.h"
#include "TestHypothesis.h"

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <LineCountingFile.h>
#include <RegisteredObjects.h>

#include <ClassifierTrainingData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;

// A stored field of the multi-line flag alone, which the constructor refuses.
CPtr<CFieldModel> multiLineOnlyField(const wchar_t* name, int page)
{
	CFieldModel both(name, page, true, true);
	// A field with both flags can be built, so it is stored, one flag byte is cleared and the
	// result is loaded again. Loading accepts the combination.
	std::vector<unsigned char> bytes = TestSupport::StoreToBytes(both, L"field");
	// Version, name (count and one uint32 per character), page, then the two flag bytes.
	const size_t multiFragmentByte = 1 + 4 + 4 * std::wcslen(name) + 4 + 1;
	// Guards the layout assumed above: if the stored form changed, another byte would be cleared
	// and the tests would run on a different field.
	EXPECT_EQ(bytes[multiFragmentByte], 1);
	bytes[multiFragmentByte] = 0;
	CPtr<CFieldModel> field(new CFieldModel);
	TestSupport::LoadFromBytes(*field, bytes, L"field");
	EXPECT_TRUE(field->IsMultiLine());
	EXPECT_FALSE(field->IsMultiFragment());
	return field;
}

// Page 0: class 2 plain, class 3 multi-fragment, class 4 multi-line alone; page 1: class 5 plain,
// class 6 multi-line and multi-fragment.
CPtr<CDocumentModel> passportModel()
{
	// Classes follow the order of pages and of fields within them, starting at 2, so a field added
	// on the first page would shift the classes of the second. Each field also carries its page
	// index, which must match its page's place in the model.
	const CPtr<CPageModel> first(
	    new CPageModel(L"data", {CPtr<CFieldModel>(new CFieldModel(L"Surname", 0, false, false)),
	                             CPtr<CFieldModel>(new CFieldModel(L"Address", 0, false, true)),
	                             multiLineOnlyField(L"Remarks", 0)}));
	const CPtr<CPageModel> second(
	    new CPageModel(L"photo", {CPtr<CFieldModel>(new CFieldModel(L"Number", 1, false, false)),
	                              CPtr<CFieldModel>(new CFieldModel(L"Issuer", 1, true, true))}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Passport", {first, second}, IDDT_Passport, {}));
}

// Overlap, inclusion, own heat score, other heat sum; the rest does not count.
CHypothesisQuality quality(double overlap, double inclusion, double own, double other = 0)
{
	// The classifier's score is own heat less other heat plus the offset. With the default offset
	// of 35, (10, 5) and (5, 0) both score 40, while (-20, 15) scores 0.
	return {overlap, inclusion, own, other, 0, 0};
}

struct CHypothesisSpec
{
	int Page;
	// A class left out gets no quality on the hypothesis.
	std::map<int, CHypothesisQuality> QualityByClass;
};

CFieldHypotheses hypothesesOf(const CDocumentModel& model, const std::vector<CHypothesisSpec>& specs)
{
	CFieldHypotheses hypotheses;
	for (const CHypothesisSpec& spec : specs) {
		CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
		// All hypotheses share one rectangle, so only page and qualities tell them apart. Page -1
		// stands for a hypothesis tied to no page, which fields of both pages may select.
		hypothesis->OnPage(spec.Page, {{0, 0}, {10, 0}, {10, 5}, {0, 5}});
		for (const auto& [fieldClass, fit] : spec.QualityByClass) {
			hypothesis->WithQuality(model.GetFieldByClass(fieldClass).Ptr(), fit);
		}
		hypotheses.Add(CPtr<const IFieldHypothesis>(hypothesis.Ptr()));
	}
	return hypotheses;
}

CPtr<CHeuristicClassifier> readingClassifier(const CDocumentModel* model, CContext* context)
{
	// Creation by registered name checks the registration as well, and each call gives a new
	// classifier with default parameters.
	CPtr<CHeuristicClassifier> classifier =
	    TestSupport::CreateRegistered<CHeuristicClassifier>(L"Image.Analysis.IDReader.HeuristicClassifier");
	classifier->Initialize(CClassifierConfiguration(model, {}), context);
	return classifier;
}

TEST(HeuristicClassifierTests, SelectionCases)
{
	struct CCase
	{
		const char* Name;
		std::vector<CHypothesisSpec> Hypotheses;
		// Per hypothesis, the classes that select it.
		std::vector<std::vector<int>> Expected;
	};
	const CHypothesisQuality great = quality(1, 1, 50);
	// The defaults are offset 35, overlap 0.025, inclusion 0.5 and relative score 0.4. Overlap and
	// inclusion may equal their thresholds, but a score must be above 0. For a field of several
	// fragments it must also exceed 0.4 times the best: 65 + 35 = 100 sets the bar at 40, so 5 +
	// 35 = 40 is rejected and 5.5 + 35 = 40.5 is taken. The fourth fragment there scores 90 but
	// has no overlap.
	const std::vector<CCase> cases = {
	    {"a hypothesis on page 1 is never selected for a field of page 0",
	     {{1, {{2, great}}}, {0, {{2, quality(1, 1, 1)}}}},
	     {{}, {2}}},
	    {"overlap 0.02 is never enough, 0.025 is",
	     {{0, {{2, quality(0.02, 1, 500)}}}, {0, {{2, quality(0.025, 1, 1)}}}},
	     {{}, {2}}},
	    {"inclusion 0.49 is never enough, 0.5 is",
	     {{0, {{2, quality(1, 0.49, 500)}}}, {0, {{2, quality(1, 0.5, 1)}}}},
	     {{}, {2}}},
	    {"scores of 0 or less select nothing",
	     {{0, {{2, quality(1, 1, -35)}, {3, quality(1, 1, -20, 15)}}},
	      {0, {{2, quality(1, 1, -40)}, {3, quality(1, 1, -36)}}}},
	     {{}, {}}},
	    {"of equal best scores the lower index wins",
	     {{0, {{2, quality(1, 1, 10, 5)}}}, {0, {{2, quality(1, 1, 5)}}}},
	     {{2}, {}}},
	    {"a multi-fragment field with best 100 rejects 40 and takes 40.5, and never an unsuitable one",
	     {{0, {{3, quality(1, 1, 65)}}},
	      {0, {{3, quality(1, 1, 5)}}},
	      {0, {{3, quality(1, 1, 5.5)}}},
	      {0, {{3, quality(0, 1, 55)}}}},
	     {{3}, {}, {3}, {}}},
	    {"a multi-line field selects several as well",
	     {{0, {{4, quality(1, 1, 65)}}}, {0, {{4, quality(1, 1, 5)}}}, {0, {{4, quality(1, 1, 5.5)}}}},
	     {{4}, {}, {4}}},
	    {"a field of neither flag selects the best alone",
	     {{0, {{2, quality(1, 1, 65)}}}, {0, {{2, quality(1, 1, 64)}}}, {0, {{2, quality(1, 1, 5.5)}}}},
	     {{2}, {}, {}}},
	    {"a hypothesis of no page that fields 2 and 5 select is split between them",
	     {{-1, {{2, great}, {5, great}}}, {1, {{6, great}}}},
	     {{2, 5}, {6}}},
	};
	const CPtr<CDocumentModel> model = passportModel();
	const CPtr<CContext> context(new CContext);
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		LObj::CArray<CFieldClassificationResult> results;
		readingClassifier(model.Ptr(), context.Ptr())
		    ->Classify(hypothesesOf(*model, test.Hypotheses), results);
		ASSERT_EQ(results.Size(), static_cast<int>(test.Expected.size()));
		for (int k = 0; k < results.Size(); k++) {
			const std::vector<int>& classes = test.Expected[k];
			// The probability is shared equally among the classes that select a hypothesis, 0.5
			// each for classes 2 and 5, and goes wholly to class 0 if there are none. On such a
			// tie the best class is the lowest, so the expected classes must be listed in
			// ascending order.
			std::vector<double> expected(model->GetClassesCount(), 0.0);
			for (const int m : classes) {
				expected[m] = 1.0 / classes.size();
			}
			if (classes.empty()) {
				expected[0] = 1.0;
			}
			EXPECT_EQ(results[k].GetBestClass(), classes.empty() ? 0 : classes[0]) << "hypothesis " << k;
			EXPECT_EQ(std::vector<double>(results[k].GetProbabilities().begin(),
			                              results[k].GetProbabilities().end()),
			          expected)
			    << "hypothesis " << k;
		}
	}
}

TEST(HeuristicClassifierTests, ClassifyingFaults)
{
	const CPtr<CDocumentModel> model = passportModel();
	const CPtr<CContext> context(new CContext);
	const CFieldHypotheses one = hypothesesOf(*model, {{0, {}}});
	LObj::CArray<CFieldClassificationResult> results;
	// No hypotheses is a valid input and gives no results.
	readingClassifier(model.Ptr(), context.Ptr())->Classify({}, results);
	EXPECT_TRUE(results.IsEmpty());

	// A result left from an earlier call is refused, not overwritten. The 7 classes are the five
	// fields and the two classes before them.
	results.Add(CFieldClassificationResult(0, 7));
	TestSupport::ExpectInternalError(
	    [&] { readingClassifier(model.Ptr(), context.Ptr())->Classify(one, results); }, "results.IsEmpty()");
	results.DeleteAll();
	CHeuristicClassifier training;
	training.Initialize(CClassifierConfiguration(model.Ptr(), {}), context.Ptr());
	// InitializeForTraining drops the context that Initialize had set, so this classifier fails in
	// Classify just like one never initialised.
	training.InitializeForTraining(CClassifierConfiguration(model.Ptr(), {}));
	TestSupport::ExpectInternalError([&] { training.Classify(one, results); }, "context != nullptr");
	CFieldHypotheses lines;
	// The classifier works on fragments only, and this hypothesis is not one.
	lines.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis(false, true)));
	TestSupport::ExpectInternalError(
	    [&] { readingClassifier(model.Ptr(), context.Ptr())->Classify(lines, results); }, "IsFragment()");
	CHeuristicClassifier uninitialised;
	TestSupport::ExpectInternalError([&] { uninitialised.Classify(one, results); }, "context != nullptr");

	LObj::CTextStream log;
	const CPtr<CHypothesesDump> dump(new CHypothesesDump);
	TestSupport::ExpectInternalError(
	    [&] { training.Train(CClassifierTrainingData(dump.Ptr(), &log, nullptr, HC_Naive, false)); },
	    "HC_Heuristic");
	LObj::CArray<int> selected{4};
	TestSupport::ExpectInternalError(
	    [&] { SelectHypotheses(model->GetFieldByClass(2).Ptr(), CHeuristicParameters(), {}, {}, selected); },
	    "selected.IsEmpty()");
	// The list is emptied so that the next two calls get past the check for it and reach the
	// conditions they are meant for.
	selected.DeleteAll();
	TestSupport::ExpectInternalError(
	    [&] {
		    SelectHypotheses(model->GetFieldByClass(2).Ptr(), CHeuristicParameters(), {quality(1, 1, 1)}, {},
		                     selected);
	    },
	    "qualities.Size() == pageIndices.Size()");
	TestSupport::ExpectInternalError(
	    [&] { SelectHypotheses(nullptr, CHeuristicParameters(), {}, {}, selected); }, "field != nullptr");
}

TEST(HeuristicClassifierTests, DataArchives)
{
	// The order is offset, overlap, inclusion, relative score, the same as in the archive.
	const CHeuristicParameters defaults{35.0, 0.025, 0.5, 0.4};
	EXPECT_EQ(CHeuristicClassifierData().GetParameters(), defaults);
	EXPECT_EQ(CHeuristicClassifier().GetParameters(), defaults);
	const CPtr<CHeuristicClassifierData> byName = TestSupport::CreateRegistered<CHeuristicClassifierData>(
	    L"Image.Analysis.IDReader.HeuristicClassifierData");
	EXPECT_EQ(byName->GetClassifierClassName(), L"Image.Analysis.IDReader.HeuristicClassifier");

	// Version 1 and the four doubles in the order of the parameters.
	const CHeuristicParameters trained{17.5, 0.032, 0.55, 0.45};
	CHeuristicClassifierData data(trained);
	const std::vector<unsigned char> stored = TestSupport::StoreToBytes(data, L"data");
	std::vector<unsigned char> expected{1};
	for (const double value : {17.5, 0.032, 0.55, 0.45}) {
		// The doubles are compared as they lie in memory, 8 bytes each, which with the version
		// byte makes a record of 33.
		const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
		expected.insert(expected.end(), bytes, bytes + sizeof(double));
	}
	EXPECT_EQ(stored, expected);
	CHeuristicClassifierData reloaded;
	TestSupport::LoadFromBytes(reloaded, stored, L"data");
	EXPECT_EQ(reloaded.GetParameters(), trained);

	// Version 0 holds nothing and loads as the defaults.
	TestSupport::LoadFromBytes(reloaded, {0}, L"data");
	EXPECT_EQ(reloaded.GetParameters(), defaults);

	// A newer version, and a truncated record, leave the data as it was.
	CHeuristicClassifierData kept(trained);
	std::vector<unsigned char> newer = stored;
	newer[0] = 2;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(kept, newer, L"heuristic.dat"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, LObj::CUnicodeString(L"heuristic.dat"));
	// Three bytes are missing from the last double only. The first three values can be read in
	// full, and still none of them may reach the object.
	const std::vector<unsigned char> truncated(stored.begin(), stored.end() - 3);
	EXPECT_EQ(TestSupport::FileExceptionOf([&] {
		          TestSupport::LoadFromBytes(kept, truncated, L"heuristic.dat");
	          }).Type(),
	          LObj::FET_EndOfFile);
	EXPECT_EQ(kept.GetParameters(), trained);

	// Inside a document model; the classifier takes the parameters, and hands them out again.
	const CPtr<CDocumentModel> model = passportModel();
	// From here the parameters travel through model, archive, loaded model and classifier. They
	// differ from the defaults in all four values, so a step that lost them would show.
	model->SetHypothesesClassifierData(new CHeuristicClassifierData(trained));
	const CPtr<CDocumentModel> loadedModel(new CDocumentModel);
	TestSupport::LoadFromBytes(*loadedModel, TestSupport::StoreToBytes(*model, L"model"), L"model");
	const CPtr<CContext> context(new CContext);
	const CPtr<CHeuristicClassifier> classifier = readingClassifier(loadedModel.Ptr(), context.Ptr());
	classifier->LoadData(loadedModel->GetHypothesesClassifierData().Ptr());
	EXPECT_EQ(classifier->GetParameters(), trained);
	const CPtr<IHypothesesClassifierData> handedOut = classifier->StoreData();
	ASSERT_NE(dynamic_cast<const CHeuristicClassifierData*>(handedOut.Ptr()), nullptr);
	EXPECT_EQ(dynamic_cast<const CHeuristicClassifierData*>(handedOut.Ptr())->GetParameters(), trained);

	// A model whose heuristic data is newer does not load.
	std::vector<unsigned char> modelBytes = TestSupport::StoreToBytes(*model, L"model");
	const std::vector<unsigned char> record =
	    TestSupport::StoreToBytes(*model->GetHypothesesClassifierData(), L"d");
	// The data's stored record occurs unchanged inside the model's bytes, and its first byte is
	// its version. Finding the record by content avoids relying on the layout of the rest of the
	// model.
	const auto at = std::search(modelBytes.begin(), modelBytes.end(), record.begin(), record.end());
	ASSERT_NE(at, modelBytes.end());
	*at = 2;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*loadedModel, modelBytes, L"card.pat"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, LObj::CUnicodeString(L"card.pat"));

	// Data of another classifier fails the type check in LoadData. A null pointer fails the same
	// condition, hence the same message below.
	class COtherData : public IHypothesesClassifierData
	{
	public:
		LObj::CUnicodeString GetClassifierClassName() const override { return L"Other"; }
		void Serialize(LObj::CArchive&) override {}
	};
	const CPtr<COtherData> other(new COtherData);
	TestSupport::ExpectInternalError([&] { classifier->LoadData(other.Ptr()); }, "heuristicData != nullptr");
	TestSupport::ExpectInternalError([&] { classifier->LoadData(nullptr); }, "heuristicData != nullptr");
}

// ---------------------------------------------------------------------------------------------------
// Training

std::vector<double> gridOf(double first, double step, double bound)
{
	std::vector<double> values;
	// The values are summed step by step on purpose: first + i * step could differ in the last
	// bit, and the trained parameters are compared exactly. The bound itself is left out, so
	// gridOf(0, 0.025, 0.91) gives 37 values from 0 to 0.9.
	for (double value = first; value < bound; value += step) {
		values.push_back(value);
	}
	return values;
}

struct CLabelledSpec
{
	CHypothesisSpec Hypothesis;
	int Class;
};

CPtr<CHypothesesDump> dumpOf(const CDocumentModel& model,
                             const std::vector<std::vector<CLabelledSpec>>& images)
{
	CPtr<CHypothesesDump> dump(new CHypothesesDump);
	for (const std::vector<CLabelledSpec>& image : images) {
		std::vector<CHypothesisSpec> specs;
		for (const CLabelledSpec& labelled : image) {
			specs.push_back(labelled.Hypothesis);
		}
		CPtr<CImageHypothesesDump> imageDump(new CImageHypothesesDump(hypothesesOf(model, specs), nullptr));
		for (size_t k = 0; k < image.size(); k++) {
			// Labels are set by position, which works because hypothesesOf keeps the order of the
			// specs.
			imageDump->SetClass(static_cast<int>(k), image[k].Class);
		}
		dump->AddInformation(imageDump.Ptr());
	}
	return dump;
}

Cobalt::CPair<double, double> train(CHeuristicClassifier& classifier, const CDocumentModel* model,
                                    const CHypothesesDump* dump, LObj::CTextStream& log)
{
	// Training must be prepared anew for each run. The parameters found stay in the classifier,
	// and the first value of the returned pair is the accuracy.
	classifier.InitializeForTraining(CClassifierConfiguration(model, {}));
	return classifier.Train(CClassifierTrainingData(dump, &log, nullptr, HC_Heuristic, false));
}

// Three images that exactly one region of the grid labels without error: the first combination of it
// in loop order is offset 17.5, overlap 0.032, inclusion 0.55 and relative score 0.45.
TEST(HeuristicClassifierTests, TrainingFindsTheFirstFlawlessCombination)
{
	const CPtr<CDocumentModel> model = passportModel();
	const CPtr<CHypothesesDump> dump = dumpOf(
	    *model, {
	                // The surname needs an overlap above 0.031; the address takes both of its fragments, not
	                // the one of inclusion 0.52.
	                {{{0, {{2, quality(0.05, 0.9, 10)}}}, 2},
	                 {{0, {{2, quality(0.031, 0.9, 20)}}}, 0},
	                 {{0, {{3, quality(0.5, 0.62, 30)}}}, 3},
	                 {{0, {{3, quality(0.5, 0.62, 15)}}}, 3},
	                 {{0, {{3, quality(0.5, 0.52, 40)}}}, 0}},
	                // The number scores -15 before the offset, which must exceed 15.
	                {{{1, {{5, quality(0.5, 0.9, -5, 10)}}}, 5}, {{1, {}}, 0}},
	                // The issuer's third fragment is a stray one: 3 + 17.5 <= r (30 + 17.5) < 12 + 17.5.
	                {{{1, {{6, quality(0.5, 0.9, 30)}}}, 6},
	                 {{1, {{6, quality(0.5, 0.9, 12)}}}, 6},
	                 {{1, {{6, quality(0.5, 0.9, 3)}}}, 0},
	                 {{0, {}}, 0}},
	            });
	int64_t currentLines = 0;
	// The callback sees each finished line, so the "Current: " lines can be counted without
	// storing the log.
	TestSupport::CLineCountingFile file(
	    [&](std::string_view line) { currentLines += line.starts_with("Current: "); });
	LObj::CTextStream log(&file);
	CHeuristicClassifier classifier;
	const Cobalt::CPair<double, double> result = train(classifier, model.Ptr(), dump.Ptr(), log);
	EXPECT_EQ(result.First, 1.0);
	EXPECT_EQ(result.Second, 0.0);
	// Entry 16 is 0.032, the first overlap above 0.031. Entry 9 is 0.55, the first inclusion above
	// 0.52 and still below the 0.62 of the right fragments. The issuer's best is 30 + 17.5 = 47.5
	// and its stray fragment scores 20.5: 0.425 sets the bar at 20.19, too low, and 0.45 at
	// 21.375, which the right fragment's 29.5 still exceeds.
	const CHeuristicParameters expected{17.5, gridOf(0, 0.002, 0.31)[16], gridOf(0.1, 0.05, 0.991)[9],
	                                    gridOf(0, 0.025, 0.91)[18]};
	EXPECT_EQ(classifier.GetParameters(), expected);

	// The grid has 41 offsets, 155 overlaps, 18 inclusions and 37 relative scores, 4232430
	// combinations in all, and each writes a "Current" and a "Best" line.
	EXPECT_EQ(file.LineCount(), 2 * 4232430);
	EXPECT_EQ(currentLines, 4232430);
	EXPECT_EQ(file.Unfinished(), "");
	// At the first combination only the address selects (its right fragment of score 10 and the
	// stray one of 20), and 6 of the 11 hypotheses are right.
	EXPECT_EQ(file.FirstLine(), "Current: 0.10 0.00 -20.00 0.00:  0.545455");
	EXPECT_EQ(file.LastLine(), "Best:    0.55 0.03 17.50 0.45:  1.000000");

	// A dump without hypotheses keeps the defaults and writes nothing.
	TestSupport::CLineCountingFile emptyFile;
	LObj::CTextStream emptyLog(&emptyFile);
	// Two images that hold no hypotheses. The classifier still has the values found above, so
	// getting the defaults back shows that a new training run does not start from old parameters.
	const CPtr<CHypothesesDump> empty = dumpOf(*model, {{}, {}});
	const Cobalt::CPair<double, double> none = train(classifier, model.Ptr(), empty.Ptr(), emptyLog);
	EXPECT_EQ(none.First, 0.0);
	EXPECT_EQ(classifier.GetParameters(), CHeuristicParameters());
	EXPECT_EQ(emptyFile.LineCount(), 0);
}

// A hypothesis that two fields select is predicted as class 1 in training, whatever the grid.
TEST(HeuristicClassifierTests, TrainingCountsHypothesesOfTwoFieldsAsCombined)
{
	const CPtr<CDocumentModel> model = passportModel();
	const CHypothesisQuality great = quality(1, 1, 50);
	// The hypothesis scores at least 50 - 20 = 30 and has full overlap and inclusion, so both
	// fields select it at every grid point. With a single hypothesis the accuracy can only be 1 or
	// 0, and labels 2 and 5 are wrong although those fields select it.
	for (const auto& [label, accuracy] : std::vector<std::pair<int, double>>{{1, 1.0}, {2, 0.0}, {5, 0.0}}) {
		SCOPED_TRACE(label);
		const CPtr<CHypothesesDump> dump = dumpOf(*model, {{{{-1, {{2, great}, {5, great}}}, label}}});
		TestSupport::CLineCountingFile file;
		LObj::CTextStream log(&file);
		CHeuristicClassifier classifier;
		EXPECT_EQ(train(classifier, model.Ptr(), dump.Ptr(), log).First, accuracy);
	}
}

// Every line the search writes equals that of the plain nested loops, on random dumps whose values
// sit near the grid's thresholds.
TEST(HeuristicClassifierTests, TrainingWritesWhatThePlainLoopsWrite)
{
	const CPtr<CDocumentModel> model = passportModel();
	std::mt19937 random(127);
	const auto pick = [&](const std::vector<double>& values) {
		return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
	};
	// Several values lie on grid points, and scores in steps of 2.5 can cancel an offset exactly,
	// so comparisons at equality are exercised, where rounding or a wrong operator would show.
	const std::vector<double> overlaps{0, 0.004, 0.02, 0.025, 0.05, 0.3, 0.5};
	const std::vector<double> inclusions{0, 0.1, 0.3, 0.5, 0.65, 0.95, 1};
	const std::vector<double> scores{-40, -20, -5, 0, 2.5, 10, 12.5, 25, 60, 100};
	std::vector<std::vector<CLabelledSpec>> images(4);
	for (std::vector<CLabelledSpec>& image : images) {
		for (int k = 0; k < 7; k++) {
			CLabelledSpec labelled{{std::uniform_int_distribution<int>(-1, 1)(random), {}}, 0};
			for (int m = 2; m < 7; m++) {
				// About a third of the classes get no quality, so hypotheses that a field knows
				// nothing about occur too.
				if (random() % 3 != 0) {
					// The order in which the picks are evaluated is up to the compiler, so the
					// dump may differ between compilers. That does no harm, because both searches
					// run on the same dump.
					labelled.Hypothesis.QualityByClass[m] =
					    quality(pick(overlaps), pick(inclusions), pick(scores), pick(scores) / 4);
				}
			}
			// The labels include 1, so that hypotheses selected by several fields can also count
			// as right.
			labelled.Class = std::uniform_int_distribution<int>(0, 6)(random);
			image.push_back(labelled);
		}
	}
	const CPtr<CHypothesesDump> dump = dumpOf(*model, images);

	// Lines are compared by the hashes of blocks of 74, the two lines of the 37 relative scores of
	// one (offset, overlap, inclusion): the logs are too long to keep.
	const auto blockHashes = [](std::vector<size_t>& hashes) {
		// Each callback carries its own running hash and line count, but the list of hashes is
		// held by reference and must outlive the file that uses the callback.
		return [&hashes, block = size_t(0), count = 0](std::string_view line) mutable {
			// Multiplying before adding makes the hash depend on the order of lines, so two
			// swapped lines are noticed as well.
			block = block * 1000003 + std::hash<std::string_view>()(line);
			// A block is stored only when full. The whole log, 2 * 4232430 lines, divides into
			// 114390 blocks with no rest, so no line goes unchecked.
			if (++count == 74) {
				hashes.push_back(block);
				block = 0;
				count = 0;
			}
		};
	};
	std::vector<size_t> referenceHashes;
	TestSupport::CLineCountingFile referenceFile(blockHashes(referenceHashes));
	LObj::CTextStream referenceLog(&referenceFile);
	const IDReaderTests::CLiteralSearchResult reference =
	    IDReaderTests::LiteralHeuristicSearch(*model, *dump, referenceLog);

	std::vector<size_t> hashes;
	TestSupport::CLineCountingFile file(blockHashes(hashes));
	LObj::CTextStream log(&file);
	CHeuristicClassifier classifier;
	const Cobalt::CPair<double, double> result = train(classifier, model.Ptr(), dump.Ptr(), log);
	EXPECT_EQ(file.LineCount(), referenceFile.LineCount());
	EXPECT_EQ(file.FirstLine(), referenceFile.FirstLine());
	EXPECT_EQ(file.LastLine(), referenceFile.LastLine());
	// The lengths must agree before std::mismatch runs, since it takes the length of the second
	// range from the first.
	ASSERT_EQ(hashes.size(), referenceHashes.size());
	const auto mismatch = std::mismatch(hashes.begin(), hashes.end(), referenceHashes.begin());
	// The block number points to the differing combination of offset, overlap and inclusion, as
	// blocks follow the order of the loops.
	EXPECT_EQ(mismatch.first, hashes.end())
	    << "the lines of block " << mismatch.first - hashes.begin() << " differ";
	EXPECT_EQ(result.First, reference.Accuracy);
	EXPECT_EQ(classifier.GetParameters(), reference.Best);
	// If no grid point labelled anything right, both searches could agree without showing much
	// about the choice of the best.
	EXPECT_GT(reference.Accuracy, 0.0);
}

} // namespace
