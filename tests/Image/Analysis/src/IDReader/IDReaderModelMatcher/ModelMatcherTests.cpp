/*
 * Checks how a matcher turns the class probabilities of field hypotheses into one class per
 * hypothesis. A helper builds two parallel arrays, classification results and stub hypotheses,
 * runs a new matcher on a five-field card model and hands back the classes, which a table test
 * compares with the expected ones. Further tests look for the internal errors raised on bad input
 * and run one matcher twice. Class numbers are offset by two: 0 and 1 are no field, so the first
 * field of the page is class 2.
 */
#include <ModelMatcher.h>

#include <InternalErrors.h>
#include <TestHypothesis.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;
using CProbabilities = CFieldClassificationResult::CProbabilities;

// Classes 2 "Surname", 3 "Address" (multi-fragment), 4 "Number", 5 "Name", 6 "Remarks"
// (multi-fragment).
CPtr<CDocumentModel> cardModel()
{
	const auto field = [](const wchar_t* name, bool multiFragment) {
		return CPtr<CFieldModel>(new CFieldModel(name, 0, false, multiFragment));
	};
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {field(L"Surname", false), field(L"Address", true), field(L"Number", false),
	                              field(L"Name", false), field(L"Remarks", true)}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

// Most cases give the probabilities alone; the defaults then make the hypothesis a fragment that
// is not a line, the kind that may be matched to a field.
struct CInput
{
	CProbabilities Probabilities;
	bool IsFragment = true;
	bool IsLine = false;
};

// Element i of both arrays describes the same hypothesis, so one loop fills them. Model and
// matcher are new on each call, so no case can see a field taken by an earlier one.
std::vector<int> match(const std::vector<CInput>& inputs)
{
	LObj::CArray<CFieldClassificationResult> results;
	CFieldHypotheses hypotheses;
	for (const CInput& input : inputs) {
		results.Add(CFieldClassificationResult(input.Probabilities));
		hypotheses.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis(input.IsFragment, input.IsLine)));
	}
	const CPtr<CDocumentModel> model = cardModel();
	CModelMatcher matcher(model.Ptr());
	CMatchResult matched;
	matcher.MatchModel(results, hypotheses, matched);
	return std::vector<int>(matched.begin(), matched.end());
}

TEST(ModelMatcherTests, AssignmentsToFields)
{
	struct CCase
	{
		const char* What;
		std::vector<CInput> Inputs;
		std::vector<int> Classes;
	};
	// The position in a probability list is the class. In the first conflict both hypotheses
	// prefer class 5, which takes a single hypothesis: 0.8 keeps it and 0.6 falls back to its
	// second choice, class 3 at 0.3, which accepts several. With three rivals 0.9 keeps class 5,
	// 0.5 moves to class 6 at 0.4, and 0.8 ends at 0 because its second choice, class 2, takes one
	// hypothesis.
	const CCase cases[] = {
	    {"no hypotheses", {}, {}},
	    {"0.8 against 0.6: the second moves to its multi-fragment next best",
	     {{{0, 0, 0, 0.1, 0, 0.8, 0.1}}, {{0, 0, 0, 0.3, 0, 0.6, 0.1}}},
	     {5, 3}},
	    {"0.6 before 0.8: the order does not matter, the probability does",
	     {{{0, 0, 0, 0.3, 0, 0.6, 0.1}}, {{0, 0, 0, 0.1, 0, 0.8, 0.1}}},
	     {3, 5}},
	    {"the next best is a single-hypothesis field: no field",
	     {{{0, 0, 0, 0, 0, 0.8, 0.2}}, {{0, 0, 0.1, 0, 0.3, 0.6, 0}}},
	     {5, 0}},
	    {"0.7 against 0.7: the earlier keeps the field",
	     {{{0, 0, 0, 0.3, 0, 0.7, 0}}, {{0, 0, 0, 0.3, 0, 0.7, 0}}},
	     {5, 3}},
	    {"the next best is Combined", {{{0, 0, 0, 0, 0, 0.8, 0.2}}, {{0.1, 0.3, 0, 0, 0, 0.6, 0}}}, {5, 0}},
	    {"the next best is NotField", {{{0, 0, 0, 0, 0, 0.8, 0.2}}, {{0.3, 0.1, 0, 0, 0, 0.6, 0}}}, {5, 0}},
	    {"the next best at exactly 0.007",
	     {{{0, 0, 0, 0, 0, 0.999, 0.001}}, {{0, 0, 0, 0.007, 0, 0.993, 0}}},
	     {5, 0}},
	    {"the next best just above 0.007",
	     {{{0, 0, 0, 0, 0, 0.999, 0.001}}, {{0, 0, 0, 0.0071, 0, 0.9929, 0}}},
	     {5, 3}},
	    // Of equally probable alternatives the lower class: 3 rather than 6.
	    {"equal alternatives", {{{0, 0, 0, 0, 0, 0.8, 0.2}}, {{0, 0, 0, 0.2, 0, 0.6, 0.2}}}, {5, 3}},
	    {"three on one field, two move",
	     {{{0, 0, 0, 0.1, 0, 0.5, 0.4}}, {{0, 0, 0, 0, 0, 0.9, 0.1}}, {{0, 0, 0.2, 0, 0, 0.8, 0}}},
	     {6, 5, 0}},
	    {"a multi-fragment field keeps all four",
	     {{{0, 0, 0, 0.9, 0, 0.1, 0}},
	      {{0, 0, 0, 0.5, 0, 0.4, 0.1}},
	      {{0, 0, 0.2, 0.6, 0, 0, 0}},
	      {{0, 0, 0, 0.3, 0, 0.2, 0.2}}},
	     {3, 3, 3, 3}},
	    {"one hypothesis per field stays",
	     {{{0, 0, 0.9, 0.1, 0, 0, 0}}, {{0, 0, 0, 0, 0.6, 0.4, 0}}},
	     {2, 4}},
	    // A line or a non-fragment away from the field classes is left alone.
	    {"lines and non-fragments on classes 0 and 1",
	     {{{0.9, 0.1}, true, true}, {{0.1, 0.9}, false, false}, {{0.1, 0.9}, false, true}},
	     {0, 1, 1}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		EXPECT_EQ(match(item.Inputs), item.Classes);
	}
}

TEST(ModelMatcherTests, ContractViolations)
{
	struct CCase
	{
		const char* What;
		std::function<void()> Statement;
		// Text expected in the internal error, so that a case passes on the intended check and not
		// on some other one.
		const char* Check;
	};
	const CCase cases[] = {
	    {"a line matched to a field",
	     [] {
		     match({{{0, 0, 0.9, 0.1}, true, true}});
	     },
	     "NotLines"},
	    {"a non-fragment matched to a field",
	     [] {
		     match({{{0, 0, 0.9, 0.1}, false, false}});
	     },
	     "NotFragments"},
	    {"a class outside the table",
	     [] {
		     // Eight probabilities with the best at class 7, while the model has seven classes, 0
		     // to 6.
		     match({{{0, 0, 0, 0, 0, 0, 0, 1}}});
	     },
	     "matched < classCount"},
	    {"no model", [] { CModelMatcher(nullptr); }, "model != nullptr"},
	    {"inputs of two lengths",
	     [] {
		     const CPtr<CDocumentModel> model = cardModel();
		     CModelMatcher matcher(model.Ptr());
		     CMatchResult matched;
		     // One result against no hypotheses.
		     matcher.MatchModel({CFieldClassificationResult(2, 7)}, {}, matched);
	     },
	     "results.Size() == hypotheses.Size()"},
	    {"an output that is not empty",
	     [] {
		     const CPtr<CDocumentModel> model = cardModel();
		     CModelMatcher matcher(model.Ptr());
		     // The array already holds a class. The two inputs are both empty and so agree in
		     // length, which leaves the output as the one thing to refuse.
		     CMatchResult matched{4};
		     matcher.MatchModel({}, {}, matched);
	     },
	     "matchResult.IsEmpty()"},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		TestSupport::ExpectInternalError(item.Statement, item.Check);
	}
}

// Both hypotheses ask for class 5 in both rounds. A matcher that still held the field as taken
// after round one would deny it to the first hypothesis in round two, so equal answers show that
// the bookkeeping starts anew with each call.
TEST(ModelMatcherTests, AMatcherServesAgain)
{
	const CPtr<CDocumentModel> model = cardModel();
	CModelMatcher matcher(model.Ptr());
	for (int round = 0; round < 2; round++) {
		CMatchResult matched;
		matcher.MatchModel({CFieldClassificationResult(5, 7), CFieldClassificationResult(5, 7)},
		                   {CPtr<const IFieldHypothesis>(new CTestHypothesis),
		                    CPtr<const IFieldHypothesis>(new CTestHypothesis)},
		                   matched);
		ASSERT_EQ(matched.Size(), 2);
		EXPECT_EQ(matched[0], 5);
		EXPECT_EQ(matched[1], 0);
	}
}

} // namespace
