#pragma once
// Field hypotheses and the plug-ins that propose them: quadrangles on the cropped pages of one image
// that may hold the text of a field. Generators are created by the registered class names that the
// document model lists.

#include <Image/PassportCropHypothesis.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CContext;
class CDocumentModel;
class CFieldModel;

// How well a hypothesis fits the location model of one field; all zero for a hypothesis on another
// page than the field's.
struct CHypothesisQuality
{
	double HullOverlap = 0;       // Jaccard index of the hypothesis and the field's hull
	double HullInclusion = 0;     // share of the hypothesis's area inside the hull
	double OwnHeatScore = 0;      // the field's heat over the grid cells inside, a cold cell -1
	double OtherHeatSum = 0;      // the other fields' heat over the grid cells inside
	double AgreementShare = 0;    // share of the grid cells where hypothesis and heat map agree
	double DisagreementShare = 0; // share of those where they disagree
};

class IFieldHypothesis : public virtual LObj::IObject
{
public:
	// The cropped page the hypothesis lies on; -1 for one bound to no page.
	virtual int GetPageIndex() const = 0;
	virtual CFPoint GetCornerOnPage(TQuadrangleCorner corner) const = 0;
	virtual LObj::CVector<CFPoint, 4> GetQuadrangleOnPage() const = 0;
	// On the image the caller handed to the reader.
	virtual CFPoint GetCornerOnOriginal(TQuadrangleCorner corner) const = 0;
	virtual LObj::CVector<CFPoint, 4> GetQuadrangleOnOriginal() const = 0;
	virtual CHypothesisQuality EstimateQuality(const CFieldModel* field, const CContext* context) const = 0;
	// A piece of text that may form a field alone or together with others.
	virtual bool IsFragment() const = 0;
	virtual bool IsLine() const = 0;
	// The name under which the generator that made the hypothesis is registered.
	virtual LObj::CUnicodeString GetGeneratorClassName() const = 0;
	// Features of the generator's own (the classified generator's class probabilities).
	virtual bool HasAdditionalFeatures() const = 0;
	virtual int GetAdditionalFeaturesCount() const = 0;
	virtual float GetAdditionalFeature(int index) const = 0;
};

using CFieldHypotheses = LObj::CArray<LObj::CPtr<const IFieldHypothesis>>;

class IFieldHypothesesGenerator : public virtual LObj::IObject
{
public:
	// Binds the generator to the reader context and the model; both must be given.
	virtual void Initialize(CContext* context, const CDocumentModel* model) = 0;
	// Appends the hypotheses of every page of the context's current image context.
	virtual void GenerateHypotheses(CFieldHypotheses& hypotheses) = 0;
	// The page size the generator's detector works best with, known after Initialize; (0, 0) for none.
	virtual LObj::CSize GetExpectedImageSize() const = 0;
	virtual bool HasAdditionalFeatures() const = 0;
	virtual int AdditionalFeaturesCount() const = 0;
};

} // namespace Image::IDReader
