#pragma once
// The orientation detector. A page is decided in two stages: the lines direction (rows or columns)
// from the text objects' geometry mixed with a thumbnail network's vote on the whole page, then,
// when the direction is known, the rotation and reading direction voted from the fragment
// classifier's answers on pieces of text cut from the page. A block of text lines is decided from
// the lines' proportions and a small vote of the classifier alone.

#include "OrientationDetector.TextObjectsManager.h"
#include "PageOrientationByTextFragmentsCalculator.h"

#include <Image/Orientation.h>

#include <LObj/Matrix.h>
#include <LObj/Strings.h>

namespace Image {

class COrientation : public IOrientation
{
public:
	// Unknown throughout, probabilities 0 and 0.
	COrientation() = default;
	COrientation(TOrientation orientation, const LObj::CVector<float, 2>& probabilities,
	             TLinesOrientation linesOrientation, TLinesReadingDirection readingDirection);
	COrientation(const COrientation& other);

	TOrientation Orientation() const override { return orientation; }
	TLinesReadingDirection LinesReadingDirection() const override { return readingDirection; }
	TLinesOrientation LinesOrientation() const { return linesOrientation; }
	// The first stage's row-based and column-based shares.
	const LObj::CVector<float, 2>& FirstStageProbabilities() const { return probabilities; }

	void SetOrientation(TOrientation value) { orientation = value; }
	void SetLinesReadingDirection(TLinesReadingDirection value) { readingDirection = value; }

private:
	TOrientation orientation = O_Unknown;
	TLinesReadingDirection readingDirection = LRD_Unknown;
	TLinesOrientation linesOrientation = LO_Unknown;
	LObj::CVector<float, 2> probabilities;
};

class COrietationDetector : public IOrientationDetector
{
public:
	LObj::CPtr<IOrientation> DetectDocumentOrientation(const IImage* image,
	                                                   const IDetectedObjects* objects) const override;
	LObj::CPtr<IOrientation>
	DetectBlockOrientation(const IImage* image, const LObj::CArray<LObj::CRect>& lineRects) const override;

private:
	friend class COrietationDetectorTestAccess;

	// The first stage: the lines direction, or Unknown when neither share reaches 0.52761769.
	LObj::CPtr<IOrientation> classifyLinesDirection(const IImage* image,
	                                                const CTextObjectsManager& manager) const;
	// Row-based and column-based shares of the boxes weighted by area and elongation.
	LObj::CVector<float, 2> classifyLinesDirectionWithTextObjects(const CTextObjectsManager& manager,
	                                                              const IImage* image) const;
	LObj::CVector<float, 2> classifyLinesDirectionWithNet(const IImage* image) const;
	// The second stage; the primary object itself when it does not run.
	LObj::CPtr<IOrientation> classifyFragmentsOrientation(const IOrientation* primary, const IImage* image,
	                                                      const CTextObjectsManager& manager) const;
	void classifyFragmentsAndAccumulateResult(const IImage* image, const CQuadrangles& quadrangles,
	                                          TLinesOrientation linesOrientation,
	                                          CPageOrientationByTextFragmentsCalculator& calculator) const;

	TLinesOrientation classifyBlockLinesDirection(const LObj::CArray<LObj::CRect>& rects) const;
	// The rectangles to classify, most typical first: long lines cut into pieces, every rectangle
	// grown across its line and clipped to the image.
	LObj::CArray<LObj::CRect> blockFragmentRects(const IImage* image,
	                                             const LObj::CArray<LObj::CRect>& lineRects,
	                                             TLinesOrientation lines) const;
	LObj::CPtr<IOrientation> classifyBlockFragments(const IImage* image,
	                                                const LObj::CArray<LObj::CRect>& rects,
	                                                const TLinesOrientation& linesOrientation) const;
};

// The report of a decision: the final orientation, the lines orientation and reading direction and
// the first stage's shares.
LObj::CUnicodeString LogOrientationDetectionReport(const COrientation* orientation,
                                                   const LObj::CUnicodeString& name);

} // namespace Image
