#pragma once
// Turns the matched hypotheses of every field into the field lines of the result: a field formed by
// one hypothesis is that hypothesis's quadrangle; the fragments of a multi-fragment field are grouped
// into lines by their height on the page, and each line becomes one straight quadrangle fitted to the
// fragments' top and bottom edges. Every line is padded by 15 % of its height on all sides and mapped
// from its page to the original image.

#include <FieldClassificationResult.h>
#include <FieldHypotheses.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>
#include <ModelMatcher.h>
#include <ResultBuilder.h>

#include <Image/CoordinatesConverters.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>

namespace Image::IDReader {

// The largest variance of the fragments' angles (squared radians) that still settles the text
// orientation of a field: (pi / 20)^2.
extern const double angleVarienceTolerance;

// The quadrangle with every corner mapped backward (page -> original); the converter must be given.
LObj::CVector<CFPoint, 4> convertQuandrangle(const LObj::CVector<CFPoint, 4>& quadrangle,
                                             const ICoordinatesConverter* converter);

class CLineBuilder
{
public:
	// BuildLines results.
	enum TStatus
	{
		S_Built = 0,
		// A field formed by one hypothesis holds several.
		S_SeveralHypotheses = 1,
		// A multi-fragment field was left out: the orientation of its fragments is not settled.
		S_UnsettledOrientation = 2,
	};

	// One line of a field, on its page.
	struct CBuiltInfo
	{
		LObj::CVector<CFPoint, 4> Quadrangle;
		CFieldClassificationResult ClassificationResult;
	};

	// One hypothesis of the field being built.
	struct CHypothesisInfo
	{
		LObj::CPtr<const IFieldHypothesis> Hypothesis;
		CFieldClassificationResult ClassificationResult;
		// On the hypothesis's page.
		LObj::CVector<CFPoint, 4> Quadrangle;
		// The mean y of the corners, set by the clustering.
		double AvgY = 0;

		// The hypothesis must be given.
		CHypothesisInfo(const IFieldHypothesis* hypothesis, const CFieldClassificationResult& result);
		CBuiltInfo BuildAsIs() const { return {Quadrangle, ClassificationResult}; }
	};

	// Both must be given.
	CLineBuilder(const CDocumentModel* model, CContext* context);

	// Adds the lines of every field, in class order, to the result builder. The three inputs are of
	// one length.
	int BuildLines(const CFieldHypotheses& hypotheses,
	               const LObj::CArray<CFieldClassificationResult>& results, const CMatchResult& matchResult,
	               CResultBuilder& resultBuilder);

	// The mean of the left and right edge heights of the current hypotheses.
	double calculateAvgHeight() const;

private:
	enum TTextOrientation
	{
		TO_NotSettled = 0,
		TO_Horizontal = 1,
		// Running downwards on the page.
		TO_Vertical = 2,
	};

	LObj::CPtr<const CDocumentModel> model;
	LObj::CPtr<CContext> context;
	LObj::CArray<CHypothesisInfo> hypothesisInfos;
	LObj::CArray<CBuiltInfo> builtLines;
	TTextOrientation textOrientation = TO_NotSettled;

	void filterHypotheses(int fieldClass, const CFieldHypotheses& hypotheses,
	                      const LObj::CArray<CFieldClassificationResult>& results,
	                      const CMatchResult& matchResult);
	bool isConsistent(int fieldClass) const;
	TTextOrientation detectTextOrientation() const;
	int croppedPageWidth(int page) const;
	void rotateQuadrangles(int page);
	void backwardRotateQuadrangles(int page);
	void combineLines();
	void clusterizeLines(double height, LObj::CArray<LObj::CArray<const CHypothesisInfo*>>& clusters);
	CBuiltInfo makeLine(const LObj::CArray<const CHypothesisInfo*>& cluster) const;
	void addPadding();
	void createInformation(int fieldClass, CResultBuilder& resultBuilder) const;
};

} // namespace Image::IDReader
