#pragma once
// The find-text hypothesis generators ("Image.Analysis.IDReader.FindTextGenerator" and
// "Image.Analysis.IDReader.FindTextClassifiedGenerator"): each owns a SegLinks detector whose network
// suits the model's document type, and turns every text area it finds on the cropped pages of the
// current image into one hypothesis, page after page. The classified generator's network also
// classifies each area into the document's field classes (passports only), and its hypotheses carry
// those probabilities. One call at a time.

#include <FieldHypotheses.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>
#include <SegLinksTextDetector.h>

#include <Image/IDReader.h>
#include <Image/SegLinks.h>

#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image::IDReader {

// An area's corners in hypothesis order: those of an area whose first edge runs more vertically
// than horizontally and upward (y grows downward) are taken in the order 2, 3, 0, 1, so that a word
// read bottom to top starts at the top; any other area keeps its order.
LObj::CVector<CFPoint, 4> HypothesisCornersOf(const LObj::CVector<CFPoint, 4>& area);

class CFindTextGenerator : public IFieldHypothesesGenerator
{
public:
	// Loads the network of GetNetType(the model's document type) with no merging of words into
	// lines; both must be given. May be repeated: the new context and detector replace the old.
	void Initialize(CContext* context, const CDocumentModel* model) override;
	// Appends nothing when a page fails.
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override;
	// The detector's optimal input for the document's page proportions; (0, 0) before Initialize.
	LObj::CSize GetExpectedImageSize() const override { return expectedImageSize; }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

	// An ID-1 card: SegLinksIDsMnv2 (7), a passport: SegLinksPassportRuMnv2 (5); another type is the
	// internal error.
	virtual ISegLinksDetectorParams::NetType GetNetType(TIDDocumentType type) const;

protected:
	// The current image context's pages; the generator must be initialised.
	const CImageContext& checkedImageContext() const;
	// The generator must be initialised.
	CSegLinksDetector& getDetector() const;

private:
	LObj::CPtr<CContext> context;
	LObj::CPtr<CSegLinksDetector> detector;
	LObj::CSize expectedImageSize;
};

class CFindTextClassifiedGenerator : public CFindTextGenerator
{
public:
	// One classified hypothesis per classified area; an area without probabilities is the internal
	// error.
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override;
	bool HasAdditionalFeatures() const override { return true; }
	// The network's word classes; the generator must be initialised.
	int AdditionalFeaturesCount() const override;

	// A passport: SegLinksPassportRuClassificationMnv2 (6); another type is the internal error.
	ISegLinksDetectorParams::NetType GetNetType(TIDDocumentType type) const override;
};

} // namespace Image::IDReader
