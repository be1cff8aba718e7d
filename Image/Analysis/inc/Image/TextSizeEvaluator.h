#pragma once
// The text-size evaluator ("Image.Analysis.TextSizeEvaluator"): the text height of a page from the
// text objects a detector found. Objects of low quality or of an implausible shape are dropped; every
// other one votes for its height with its length-to-thickness ratio.

#include <Image/DetectedObjects.h>
#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image {

// Heights in pixels; -1 when unknown.
struct CTextSizeEvaluation
{
	// The most common height.
	int MainHeight = -1;
	// The most common height among the smallest text and among the largest.
	int LowerHeight = -1;
	int UpperHeight = -1;

	bool operator==(const CTextSizeEvaluation&) const = default;
};

class ITextSizeEvaluator : public virtual LObj::IObject
{
public:
	// A null list is the internal error; the list is not changed.
	virtual CTextSizeEvaluation EvaluateTextSize(const IDetectedObjects* objects) const = 0;
};

class IDebugTextSizeEvaluator : public virtual LObj::IObject
{
public:
	// Keeps the image for drawing on; null is the internal error.
	virtual void SetLogImage(const IImage* image) = 0;
};

} // namespace Image
