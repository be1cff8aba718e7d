#pragma once
// A hypothesis as one sparse feature vector for the machine-learned classifier and its trainers: the
// hypothesis's location quality for every field of the document model, the geometry of its
// quadrangle on the page, and the additional features of its generator. Two id lists choose which
// quality and geometry features enter, and in which order. With K classes, nQ quality ids, nG
// geometry ids and A additional features in all:
//   (m - 2) nQ + k            quality feature k for field class m (2 to K - 1);
//   (K - 2) nQ + g            geometry feature g;
//   (K - 2) nQ + nG + o + a   additional feature a of a hypothesis whose generator's block starts at o.
// Positions left unset are 0: the quality blocks of the fields on other pages than the hypothesis's,
// and the additional blocks of the other generators.
//
// Built once per classifier or training run and read-only afterwards.

#include <ClassifierConfiguration.h>
#include <FieldHypotheses.h>
#include <HypothesisFeaturesLayout.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

// The members of CHypothesisQuality a quality feature id selects.
enum TQualityFeature
{
	QF_DisagreementShare,
	QF_OtherHeatSum,
	QF_AgreementShare,
	QF_OwnHeatScore,
	QF_HullInclusion,
	QF_HullOverlap,
	QF_Count
};

// The geometry features of a quadrangle P0..P3 on a W x H page; top = |P1 - P0|, bottom = |P2 - P3|,
// left = |P3 - P0|, right = |P2 - P1|.
enum TGeometryFeature
{
	GF_Angle,           // mean angle from the x axis of P1 - P0 and P2 - P3, radians
	GF_RelativeWidth,   // (top + bottom) / 2W
	GF_RelativeHeight,  // (left + right) / 2H
	GF_Area,            // of the hull of the corners, page pixels
	GF_AspectRatio,     // (top + bottom) / (left + right)
	GF_RelativeCentreX, // mean x / W
	GF_RelativeCentreY, // mean y / H
	GF_TopToBottom,     // top / bottom
	GF_LeftToRight,     // left / right
	GF_Count
};

class CHypothesisFeaturesCalculator : public virtual LObj::IObject
{
public:
	// For training: every quality id and then every geometry id in their order.
	explicit CHypothesisFeaturesCalculator(const CClassifierConfiguration& configuration);
	// For reading with the layout stored beside a trained model (the classifier data), which must be
	// given; ids outside their ranges, or a total other than -1 that differs from the generators',
	// are internal errors.
	CHypothesisFeaturesCalculator(const CClassifierConfiguration& configuration,
	                              const CHypothesisFeaturesLayout* layout);

	// The vector of TotalFeaturesCount() positions. The hypothesis must lie on a page of the
	// context's current image context.
	KelpML::CSparseFloatVector CalculateFeatures(const IFieldHypothesis* hypothesis,
	                                             const CContext* context) const;
	// One vector of OneClassFeaturesCount() positions per class into an empty array: none for
	// classes 0 and 1; for field class m its quality features, the geometry features and the
	// additional features. A hypothesis on another page than a field's is the internal error.
	void CalculateFeatures(const IFieldHypothesis* hypothesis, const CContext* context,
	                       LObj::CArray<KelpML::CSparseFloatVector>& vectors) const;

	// (K - 2) nQ + nG + A.
	int TotalFeaturesCount() const;
	// nQ + nG + A.
	int OneClassFeaturesCount() const;
	// Replaces the layout's ids by this calculator's and sets its total to A.
	void StoreFeaturesInfo(CHypothesisFeaturesLayout* layout) const;

private:
	// Where a generator's additional features start among all of them, and how many.
	struct CGeneratorInfo
	{
		int Offset = 0;
		int Count = 0;
	};

	LObj::CPtr<const CDocumentModel> model;
	LObj::CFastArray<int, QF_Count> qualityFeatures;
	LObj::CFastArray<int, GF_Count> geometryFeatures;
	// By the generators' registered class names.
	LObj::CMap<LObj::CUnicodeString, CGeneratorInfo> generatorsInfo;
	int additionalFeaturesCount = 0;

	void setUpGenerators(const CClassifierConfiguration& configuration);
	// Quality feature k of field class m at `base` + k; nothing for a field on another page.
	void addQualityFeatures(const IFieldHypothesis* hypothesis, const CContext* context, int fieldClass,
	                        int base, KelpML::CSparseFloatVector& vector) const;
	void addGeometryFeatures(const IFieldHypothesis* hypothesis, const CContext* context, int base,
	                         KelpML::CSparseFloatVector& vector) const;
	void addAdditionalFeatures(const IFieldHypothesis* hypothesis, int base,
	                           KelpML::CSparseFloatVector& vector) const;
};

} // namespace Image::IDReader
