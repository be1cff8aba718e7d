/*
 * Checks how CLineBuilder joins classified text fragments into field lines, by running it on a
 * small card model and reading the lines back from the finished result. build() does the whole
 * trip: it makes a hypothesis, a classification and a match for each fragment, runs BuildLines
 * into a CResultBuilder, builds the result and shifts its corners from the original back to the
 * page. FieldLines compares that with a table of expected statuses, names, corners and
 * confidences. The other tests pin the angle tolerance and the internal errors for null arguments,
 * unequal list sizes, a top edge without length and an absent page.
 */
#include <LineBuilder.h>

#include <InternalErrors.h>
#include <ReaderScenes.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <Cobalt.Geometry.Vector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using Cobalt::Geometry::CFVector;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;
using CQuadrangle = LObj::CVector<CFPoint, 4>;
using CProbabilities = CFieldClassificationResult::CProbabilities;

// The page lies at (50, 100) on the original and is 400 x 280: page points map to the original by
// that shift.
constexpr double pageX = 50;
// build() writes the same offset as literals in the page corners it hands to ContextOf, so both
// places have to change together.
constexpr double pageY = 100;

// Classes 2 "Number" (one hypothesis), 3 "Address" (multi-fragment, multi-line), 4 "Remarks"
// (multi-fragment).
CPtr<CDocumentModel> cardModel()
{
	// A field's class number is its position in this list plus 2, so reordering the fields would
	// break the class numbers used in the cases. Remarks has false for the multi-line flag, yet
	// two Remarks lines are still expected where text runs down the page.
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"Number", 0, false, false)),
	                              CPtr<CFieldModel>(new CFieldModel(L"Address", 0, true, true)),
	                              CPtr<CFieldModel>(new CFieldModel(L"Remarks", 0, false, true))}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

CQuadrangle rectangle(double left, double top, double right, double bottom)
{
	return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// A rectangle turned by the angle about its top-left corner.
CQuadrangle turned(double left, double top, double width, double height, double angle)
{
	// With y growing downwards, a positive angle turns the text clockwise. Angle 0 gives along =
	// (1, 0) and down = (0, 1); -pi / 2 gives along = (0, -1), text that climbs the page; pi gives
	// along = (-1, 0), text upside down.
	const CFVector along(std::cos(angle), std::sin(angle));
	const CFVector down(-std::sin(angle), std::cos(angle));
	const CFPoint origin(left, top);
	return {origin, origin + along * width, origin + along * width + down * height, origin + down * height};
}

// Each corner of a rectangle moved outwards along both of its edges by 15 % of its height.
CQuadrangle padded(const CQuadrangle& q)
{
	// The height is the length of the left edge, and the width plays no part: a 100 x 20 rectangle
	// gets a pad of 3, so (0, 0) moves to (-3, -3) and (100, 20) to (103, 23).
	const double pad = 0.15 * CFVector(q[0], q[3]).Length();
	// The directions come from the quadrangle's own edges, not from the page axes, so the pad
	// follows slanted and turned text. For text running down the page, along points to +y and down
	// to -x.
	const CFVector along = CFVector(q[0], q[1]).Normalized() * pad;
	const CFVector down = CFVector(q[0], q[3]).Normalized() * pad;
	return {q[0] + (along + down) * -1, q[1] + (along - down), q[2] + (along + down), q[3] + (down - along)};
}

struct CFragment
{
	CQuadrangle Quadrangle;
	int FieldClass;
	double Probability; // of its class; the rest goes to class 0
};

struct CLine
{
	std::wstring Name;
	CQuadrangle Padded; // on the page; no corners: not compared
	double Confidence;
};

struct CBuilt
{
	int Status;
	std::vector<CLine> Lines;
};

// Hypotheses, classification results and matches are parallel lists: entry i of each belongs to
// fragment i.
CBuilt build(const std::vector<CFragment>& fragments)
{
	const CPtr<Image::IImage> original = TestImages::ColorImage(1000, 700, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7);
	});
	const CPtr<CContext> context =
	    IDReaderTests::ContextOf(original.Ptr(), {{{50, 100}, {450, 100}, {450, 380}, {50, 380}}});
	const CPtr<CDocumentModel> model = cardModel();
	CFieldHypotheses hypotheses;
	LObj::CArray<CFieldClassificationResult> results;
	CMatchResult matched;
	for (const CFragment& fragment : fragments) {
		hypotheses.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis(fragment.Quadrangle)));
		CProbabilities probabilities;
		// The array needs an entry for each class before one can be set by class number. A
		// fragment of class 2 with probability 0.9 ends up as 0.1, 0, 0.9, 0, 0.
		probabilities.Add(0.0, model->GetClassesCount());
		probabilities[fragment.FieldClass] = fragment.Probability;
		probabilities[0] = 1 - fragment.Probability;
		results.Add(CFieldClassificationResult(probabilities));
		matched.Add(fragment.FieldClass);
	}
	CResultBuilder resultBuilder(context.Ptr());
	CLineBuilder lineBuilder(model.Ptr(), context.Ptr());
	CBuilt built;
	// The lines go into resultBuilder and only the status is returned, so Build has to come after
	// this call.
	built.Status = lineBuilder.BuildLines(hypotheses, results, matched, resultBuilder);
	const CPtr<CResult> result = resultBuilder.Build(L"Card", Image::IDRS_Ok);
	for (int i = 0; i < result->GetFieldsCount(); i++) {
		const Image::IFieldInformation* field = result->GetField(i);
		CLine line{std::wstring(field->GetName().c_str()), {}, field->GetConfidence()};
		for (int c = 0; c < 4; c++) {
			const CFPoint corner = field->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
			// Page and original share scale and axes here, so a subtraction undoes the mapping:
			// (47, 97) on the original is (-3, -3) on the page.
			line.Padded[c] = CFPoint(corner.x - pageX, corner.y - pageY);
		}
		built.Lines.push_back(line);
	}
	return built;
}

TEST(LineBuilderTests, FieldLines)
{
	constexpr double pi = 3.141592653589793;
	// Two fragments side by side: before padding about (0.25, 0.01), (100.25, 5.01), (99.75, 14.99),
	// (-0.25, 9.99).
	const CQuadrangle sideBySide{{0.25, 0.01}, {100.25, 5.01}, {99.75, 14.99}, {-0.25, 9.99}};
	// Text running down the page: the letters' tops face +x.
	const auto downwards = [](double x, double top, double bottom) {
		// The corners start at the text's own top left, which is the upper right corner on the
		// page, and go on in reading direction. The order carries the direction: the same
		// rectangle listed from another corner would stand for text running another way.
		return CQuadrangle{{x + 10, top}, {x + 10, bottom}, {x, bottom}, {x, top}};
	};
	struct CCase
	{
		const char* What;
		std::vector<CFragment> Fragments;
		CBuilt Expected;
		// Loosened to 0.01 for the slanted pair, whose expected corners are written to two
		// decimals.
		double Tolerance = 1e-9;
	};
	// In the split case, 14 - 5 = 9 keeps the second fragment in the first line and 23 - 5 = 18
	// starts a new one; the first line's confidence is (0.5 + 0.7) / 2 = 0.6. Angles 0.0 and 0.4
	// have the variance 0.04 about their mean 0.2, above the value that AngleTolerance pins.
	// Status 2 goes with a field left out, while other fields may still give lines.
	const CCase cases[] = {
	    {"one fragment of a one-hypothesis field",
	     {{rectangle(0, 0, 100, 20), 2, 0.9}},
	     {0, {{L"Number", {{-3, -3}, {103, -3}, {103, 23}, {-3, 23}}, 0.9}}}},
	    {"two fragments side by side form one line of the mean confidence",
	     {{{{0, 0}, {40, 2}, {40, 12}, {0, 10}}, 3, 0.6}, {{{60, 3}, {100, 5}, {100, 15}, {60, 13}}, 3, 0.8}},
	     {0, {{L"Address", padded(sideBySide), 0.7}}},
	     0.01},
	    // Centres 5, 14 and 23 at a mean height of 10: the third is farther than 10 from the first
	    // of its line (though not from the second), and lines come top to bottom.
	    {"lines are split from the first member of a line, reported in increasing y",
	     {{rectangle(80, 18, 110, 28), 3, 0.9},
	      {rectangle(40, 9, 70, 19), 3, 0.7},
	      {rectangle(0, 0, 30, 10), 3, 0.5}},
	     {0, {{L"Address", {}, 0.6}, {L"Address", padded(rectangle(80, 18, 110, 28)), 0.9}}}},
	    {"fields come in class order, fields without hypotheses are left out",
	     {{rectangle(10, 50, 90, 70), 3, 0.8}, {rectangle(10, 10, 50, 30), 2, 0.5}},
	     {0,
	      {{L"Number", padded(rectangle(10, 10, 50, 30)), 0.5},
	       {L"Address", padded(rectangle(10, 50, 90, 70)), 0.8}}}},
	    {"angles 0.0 and 0.4: the field is left out, the others are built",
	     {{turned(10, 10, 50, 10, 0.0), 4, 0.8},
	      {turned(80, 10, 50, 10, 0.4), 4, 0.8},
	      {rectangle(0, 100, 100, 120), 2, 0.9}},
	     {2, {{L"Number", padded(rectangle(0, 100, 100, 120)), 0.9}}}},
	    // Turned into the page width 400 and back: (x, y) -> (y, 400 - x) -> (x, y). Lines run
	    // right to left.
	    {"text running down the page is combined in turned coordinates and turned back",
	     {{downwards(150, 30, 90), 4, 0.5},
	      {downwards(200, 20, 60), 4, 0.6},
	      {downwards(200, 80, 120), 4, 1.0}},
	     {0,
	      {{L"Remarks", padded(downwards(200, 20, 120)), 0.8},
	       {L"Remarks", padded(downwards(150, 30, 90)), 0.5}}}},
	    {"text running up the page is not settled",
	     {{turned(100, 100, 50, 10, -pi / 2), 4, 0.8}, {turned(100, 40, 50, 10, -pi / 2), 4, 0.8}},
	     {2, {}}},
	    {"upside-down text is not settled",
	     {{turned(100, 100, 50, 10, pi), 4, 0.8}, {turned(200, 100, 50, 10, pi), 4, 0.8}},
	     {2, {}}},
	    {"a one-hypothesis field with two hypotheses",
	     {{rectangle(0, 0, 10, 5), 2, 0.8}, {rectangle(0, 20, 10, 25), 2, 0.7}},
	     {1, {}}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		const CBuilt built = build(item.Fragments);
		EXPECT_EQ(built.Status, item.Expected.Status);
		if (item.Expected.Status == 1) {
			continue; // the processor raises it; what was added is of no concern
		}
		// This has to stop the test on a mismatch, because the loop below uses the index of a
		// built line for the expected ones too.
		ASSERT_EQ(built.Lines.size(), item.Expected.Lines.size());
		for (size_t i = 0; i < built.Lines.size(); i++) {
			const CLine& line = built.Lines[i];
			const CLine& expected = item.Expected.Lines[i];
			EXPECT_EQ(line.Name, expected.Name) << "line " << i;
			EXPECT_NEAR(line.Confidence, expected.Confidence, 1e-12) << "line " << i;
			// An expected line given as {} has zero corners. The real ones in the table have their
			// corners 1 and 2 away from x = 0, so these two tell them apart.
			if (expected.Padded[1].x == 0 && expected.Padded[2].x == 0) {
				continue;
			}
			for (int c = 0; c < 4; c++) {
				EXPECT_NEAR(line.Padded[c].x, expected.Padded[c].x, item.Tolerance)
				    << "line " << i << " corner " << c;
				EXPECT_NEAR(line.Padded[c].y, expected.Padded[c].y, item.Tolerance)
				    << "line " << i << " corner " << c;
			}
		}
	}
}

TEST(LineBuilderTests, AngleTolerance)
{
	EXPECT_DOUBLE_EQ(angleVarienceTolerance, 0.024674011002723394);
}

TEST(LineBuilderTests, Refusals)
{
	const CPtr<Image::IImage> original =
	    TestImages::ColorImage(200, 100, [](int, int) { return Image::CRGBColor(1, 2, 3); });
	const CPtr<CContext> context =
	    IDReaderTests::ContextOf(original.Ptr(), {{{0, 0}, {200, 0}, {200, 100}, {0, 100}}});
	const CPtr<CDocumentModel> model = cardModel();
	TestSupport::ExpectInternalError([&] { CLineBuilder(nullptr, context.Ptr()); }, "model != nullptr");
	TestSupport::ExpectInternalError([&] { CLineBuilder(model.Ptr(), nullptr); }, "context != nullptr");
	TestSupport::ExpectInternalError([&] { convertQuandrangle(rectangle(0, 0, 1, 1), nullptr); },
	                                 "converter != nullptr");
	TestSupport::ExpectInternalError(
	    [&] { CLineBuilder::CHypothesisInfo(nullptr, CFieldClassificationResult(0, 5)); },
	    "hypothesis != nullptr");

	CResultBuilder resultBuilder(context.Ptr());
	CLineBuilder lineBuilder(model.Ptr(), context.Ptr());
	// The lengths of the result and match lists are chosen apart from the number of quadrangles,
	// so a case can make them unequal. Class 4 takes several fragments, so two quadrangles are not
	// refused for their number.
	const auto run = [&](const std::vector<CQuadrangle>& quadrangles, int resultsCount, int matchCount) {
		CFieldHypotheses hypotheses;
		LObj::CArray<CFieldClassificationResult> results;
		CMatchResult matched;
		for (const CQuadrangle& q : quadrangles) {
			hypotheses.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis(q)));
		}
		results.Add(CFieldClassificationResult(4, 5), resultsCount);
		matched.Add(4, matchCount);
		lineBuilder.BuildLines(hypotheses, results, matched, resultBuilder);
	};
	TestSupport::ExpectInternalError([&] { run({rectangle(0, 0, 10, 5)}, 1, 2); },
	                                 "hypotheses.Size() == matchResult.Size()");
	TestSupport::ExpectInternalError([&] { run({rectangle(0, 0, 10, 5)}, 2, 1); },
	                                 "hypotheses.Size() == matchResult.Size()");
	// A fragment whose top edge has no length.
	TestSupport::ExpectInternalError(
	    [&] {
		    // The second fragment has both top corners at (3, 3), so its top edge is the zero
		    // vector and has no direction from which to take an angle.
		    run({rectangle(0, 0, 10, 5), {{3, 3}, {3, 3}, {10, 8}, {0, 8}}}, 2, 2);
	    },
	    "edge.x != 0");
	// A field on a page the image does not have.
	const CPtr<CPageModel> page(
	    new CPageModel(L"back", {CPtr<CFieldModel>(new CFieldModel(L"Other", 1, false, false))}));
	// The first page is reused, so classes 2 to 4 stay as they were and Other becomes class 5 of
	// 6. The context still has a single page, which puts page index 1 out of range.
	const CPtr<CDocumentModel> twoPages(
	    new CDocumentModel(L"Card", {model->GetPages()[0], page}, IDDT_Passport, {}));
	CLineBuilder onMissingPage(twoPages.Ptr(), context.Ptr());
	CFieldHypotheses hypotheses;
	// The hypothesis names page 1, as its field does, and the three lists are equally long, so the
	// page lookup is what fails.
	hypotheses.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis(rectangle(0, 0, 10, 5), 1)));
	LObj::CArray<CFieldClassificationResult> results;
	results.Add(CFieldClassificationResult(5, 6));
	CMatchResult matched;
	matched.Add(5);
	TestSupport::ExpectInternalError(
	    [&] { onMissingPage.BuildLines(hypotheses, results, matched, resultBuilder); }, "i < pages.Size()");
}

} // namespace
