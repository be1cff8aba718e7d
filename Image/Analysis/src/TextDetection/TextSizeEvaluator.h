#pragma once
// The text-size evaluator ("Image.Analysis.TextSizeEvaluator").

#include <Image/TextSizeEvaluator.h>

#include <LObj/Array.h>

namespace Image {

class CTextSizeEvaluator : public ITextSizeEvaluator, public IDebugTextSizeEvaluator
{
public:
	struct CTextFragmentStat
	{
		int Height = 0;
		// Length along the text over its thickness.
		double Aspect = 0;
	};

	CTextSizeEvaluation EvaluateTextSize(const IDetectedObjects* objects) const override;
	void SetLogImage(const IImage* image) override;

	// The plausible aspects of a text object, set when the module loads.
	static double MinAspect;
	static double MaxAspect;

private:
	friend class CTextSizeEvaluatorTestAccess;

	LObj::CPtr<const IImage> logImage;

	// Deletes the objects of quality below the limit or of an aspect outside the plausible ones.
	void filterTrashObjects(IDetectedObjects* texts) const;
	LObj::CArray<CTextFragmentStat> collectTextSizes(const IDetectedObjects* texts) const;
	// One bin per height from 0 to the last (largest) one, each the sum of its stats' aspects.
	LObj::CArray<double> buildTextSizeHist(const LObj::CArray<CTextFragmentStat>& stats) const;
	// A three-tap Gaussian over the inner bins that leaves empty bins empty.
	void filterHistGauss(LObj::CArray<double>& hist) const;
};

} // namespace Image
