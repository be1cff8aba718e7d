/*
 * Turns a field hypothesis into numbers for a classifier, either as one vector with a quality
 * block per field class or as one short vector per class. A constructor fixes the id lists, then
 * setUpGenerators assigns the generators' extra features their blocks. Both CalculateFeatures
 * methods write through the same three add helpers, passing them different base positions. After
 * training, StoreFeaturesInfo saves the lists and the total, from which the second constructor
 * rebuilds the same positions. Generators must be able to tell their feature counts before a
 * calculator is built.
 */
#include "HypothesisFeaturesCalculator.h"

#include <Cobalt.Geometry.ConvexPolygon.h>
#include <Cobalt.Geometry.Vector.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <typeinfo>

namespace Image::IDReader {

namespace {

using Cobalt::Geometry::CFVector;

// Both constructors admit only ids below QF_Count, so the default branch is reached only when an
// id is added to the enum without a case here.
double qualityFeature(const CHypothesisQuality& quality, int id)
{
	switch (id) {
	case QF_DisagreementShare:
		return quality.DisagreementShare;
	case QF_OtherHeatSum:
		return quality.OtherHeatSum;
	case QF_AgreementShare:
		return quality.AgreementShare;
	case QF_OwnHeatScore:
		return quality.OwnHeatScore;
	case QF_HullInclusion:
		return quality.HullInclusion;
	case QF_HullOverlap:
		return quality.HullOverlap;
	default:
		LOBJ_CHECK(false);
		return 0;
	}
}

// All geometry features of a quadrangle on a page of the size, indexed by TGeometryFeature.
void computeGeometryFeatures(const LObj::CVector<CFPoint, 4>& q, const LObj::CSize& pageSize,
                             double (&features)[GF_Count])
{
	// Kept as doubles so that the divisions below are not integer ones; the caller has checked
	// that both sides are at least 1.
	const double width = pageSize.cx;
	const double height = pageSize.cy;
	const double top = CFVector(q[0], q[1]).Length();
	const double bottom = CFVector(q[3], q[2]).Length();
	const double left = CFVector(q[0], q[3]).Length();
	const double right = CFVector(q[1], q[2]).Length();
	const CFVector axis(1, 0);
	// Both edges run the same way, the bottom one from corner 3 to corner 2, so on an upright
	// quadrangle their angles agree and the mean is its tilt. Taken from 2 to 3, the bottom edge
	// would be half a turn off.
	features[GF_Angle] = (CFVector::AngleInRadians(axis, CFVector(q[0], q[1])) +
	                      CFVector::AngleInRadians(axis, CFVector(q[3], q[2]))) /
	                     2;
	// A 200 x 50 rectangle on a 1000 x 500 page gives (200 + 200) / 2000 = 0.2 here, (50 + 50) /
	// 1000 = 0.1 for the height and 400 / 100 = 4 for the aspect ratio.
	features[GF_RelativeWidth] = (top + bottom) / (2 * width);
	features[GF_RelativeHeight] = (left + right) / (2 * height);
	features[GF_Area] = Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(q.GetPtr(), 4).Area();
	// The tiny addend is lost in rounding for ordinary lengths and matters only when the divisor
	// is 0. A top of 10 over a bottom of 0 then gives 1e21, which still fits the float it is later
	// cast to, and 0 over 0 gives 0.
	features[GF_AspectRatio] = (top + bottom) / (left + right + 1e-20);
	features[GF_RelativeCentreX] = (q[0].x + q[1].x + q[2].x + q[3].x) / (4 * width);
	features[GF_RelativeCentreY] = (q[0].y + q[1].y + q[2].y + q[3].y) / (4 * height);
	features[GF_TopToBottom] = top / (bottom + 1e-20);
	features[GF_LeftToRight] = left / (right + 1e-20);
}

} // namespace

CHypothesisFeaturesCalculator::CHypothesisFeaturesCalculator(const CClassifierConfiguration& configuration)
    : model(configuration.GetDocumentModel())
{
	LOBJ_CHECK(model != nullptr);
	for (int id = 0; id < QF_Count; id++) {
		qualityFeatures.Add(id);
	}
	for (int id = 0; id < GF_Count; id++) {
		geometryFeatures.Add(id);
	}
	setUpGenerators(configuration);
}

CHypothesisFeaturesCalculator::CHypothesisFeaturesCalculator(const CClassifierConfiguration& configuration,
                                                             const CHypothesisFeaturesLayout* layout)
    : model(configuration.GetDocumentModel())
{
	LOBJ_CHECK(model != nullptr);
	LOBJ_CHECK(layout != nullptr);
	for (int i = 0; i < layout->QualityFeaturesCount(); i++) {
		const int id = layout->QualityFeature(i);
		LOBJ_CHECK(id >= 0 && id < QF_Count);
		qualityFeatures.Add(id);
	}
	for (int i = 0; i < layout->GeometryFeaturesCount(); i++) {
		const int id = layout->GeometryFeature(i);
		LOBJ_CHECK(id >= 0 && id < GF_Count);
		geometryFeatures.Add(id);
	}
	setUpGenerators(configuration);
	const int storedTotal = layout->GetAdditionalFeaturesTotal();
	// The generators must also come in the order used in training: blocks of 3 and 5 features
	// total 8 either way round, but their offsets differ.
	LOBJ_CHECK(storedTotal == -1 || storedTotal == additionalFeaturesCount);
}

// Lays the generators' blocks end to end in configuration order. Generators with 3 and 5 features
// get offsets 0 and 3 and a total of 8; one without additional features takes no room.
void CHypothesisFeaturesCalculator::setUpGenerators(const CClassifierConfiguration& configuration)
{
	for (int i = 0; i < configuration.GetGeneratorsCount(); i++) {
		const IFieldHypothesesGenerator* generator = configuration.GetGenerator(i);
		if (!generator->HasAdditionalFeatures()) {
			continue;
		}
		// A find-text classified generator answers this from its detector, so it must have been
		// initialised by now.
		const int count = generator->AdditionalFeaturesCount();
		// Hypotheses name their generator by the name it is registered under.
		const LObj::CUnicodeString name = LObj::GetRegisteredObjectName(typeid(*generator));
		LOBJ_CHECK(!name.IsEmpty());
		// The running total is this block's offset, so it is stored before the block's own count
		// is added.
		generatorsInfo.Set(name, CGeneratorInfo{additionalFeaturesCount, count});
		additionalFeaturesCount += count;
	}
}

int CHypothesisFeaturesCalculator::TotalFeaturesCount() const
{
	// Classes 0 and 1 stand for no field and get no quality block. With 7 classes, 6 quality ids,
	// 9 geometry ids and 8 additional features the total is 5 * 6 + 9 + 8 = 47.
	return (model->GetClassesCount() - 2) * qualityFeatures.Size() + geometryFeatures.Size() +
	       additionalFeaturesCount;
}

int CHypothesisFeaturesCalculator::OneClassFeaturesCount() const
{
	return qualityFeatures.Size() + geometryFeatures.Size() + additionalFeaturesCount;
}

void CHypothesisFeaturesCalculator::StoreFeaturesInfo(CHypothesisFeaturesLayout* layout) const
{
	LOBJ_CHECK(layout != nullptr);
	// Emptying first keeps a layout that is stored into twice from holding the ids twice. The
	// total survives the emptying, so it is set explicitly below.
	layout->CleanFeatures();
	for (const int id : qualityFeatures) {
		layout->AddQualityFeature(id);
	}
	for (const int id : geometryFeatures) {
		layout->AddGeometryFeature(id);
	}
	layout->SetAdditionalFeaturesTotal(additionalFeaturesCount);
}

KelpML::CSparseFloatVector
CHypothesisFeaturesCalculator::CalculateFeatures(const IFieldHypothesis* hypothesis,
                                                 const CContext* context) const
{
	LOBJ_CHECK(hypothesis != nullptr && context != nullptr);
	KelpML::CSparseFloatVector vector;
	const int qualityCount = qualityFeatures.Size();
	for (int fieldClass = 2; fieldClass < model->GetClassesCount(); fieldClass++) {
		// Subtracting 2 starts the first field class at position 0; with 6 quality ids class 4
		// starts at 12.
		addQualityFeatures(hypothesis, context, fieldClass, (fieldClass - 2) * qualityCount, vector);
	}
	const int geometryBase = (model->GetClassesCount() - 2) * qualityCount;
	addGeometryFeatures(hypothesis, context, geometryBase, vector);
	addAdditionalFeatures(hypothesis, geometryBase + geometryFeatures.Size(), vector);
	return vector;
}

void CHypothesisFeaturesCalculator::CalculateFeatures(const IFieldHypothesis* hypothesis,
                                                      const CContext* context,
                                                      LObj::CArray<KelpML::CSparseFloatVector>& vectors) const
{
	LOBJ_CHECK(hypothesis != nullptr && context != nullptr);
	LOBJ_CHECK(vectors.IsEmpty());
	const int qualityCount = qualityFeatures.Size();
	const int geometryCount = geometryFeatures.Size();
	KelpML::CSparseFloatVector geometry;
	// The geometry does not depend on the field class, so it is computed once, already at its
	// final positions after the quality block, and copied into each class's vector below.
	addGeometryFeatures(hypothesis, context, qualityCount, geometry);
	// Two empty vectors for classes 0 and 1 keep the index in the array equal to the class number.
	vectors.Add(KelpML::CSparseFloatVector());
	vectors.Add(KelpML::CSparseFloatVector());
	for (int fieldClass = 2; fieldClass < model->GetClassesCount(); fieldClass++) {
		KelpML::CSparseFloatVector vector;
		addQualityFeatures(hypothesis, context, fieldClass, 0, vector);
		const KelpML::CFloatVectorDesc common = geometry.GetDesc();
		for (int i = 0; i < common.Size; i++) {
			vector.SetAt(common.Indexes[i], common.Values[i]);
		}
		// A field on another page than the hypothesis's has no class vector to give.
		LOBJ_CHECK(vector.NumberOfElements() == qualityCount + geometryCount);
		// Added after the count check because this part may stay unset: a hypothesis without
		// additional features adds nothing.
		addAdditionalFeatures(hypothesis, qualityCount + geometryCount, vector);
		vectors.Add(vector);
	}
}

void CHypothesisFeaturesCalculator::addQualityFeatures(const IFieldHypothesis* hypothesis,
                                                       const CContext* context, int fieldClass, int base,
                                                       KelpML::CSparseFloatVector& vector) const
{
	const LObj::CPtr<const CFieldModel> field = model->GetFieldByClass(fieldClass);
	const int page = hypothesis->GetPageIndex();
	// A page index of -1 matches the fields of every page here, but addGeometryFeatures still
	// demands a real page. Returning early leaves the field's block unset, which the one-vector
	// form reads as zeros and the per-class form rejects by its count.
	if (page != -1 && page != field->GetPageIndex()) {
		return;
	}
	const CHypothesisQuality quality = hypothesis->EstimateQuality(field.Ptr(), context);
	for (int k = 0; k < qualityFeatures.Size(); k++) {
		// The position follows k, the place in the id list, and not the id itself, so a stored
		// layout with ids 4, 1 puts feature 4 at `base` and feature 1 after it.
		vector.SetAt(base + k, static_cast<float>(qualityFeature(quality, qualityFeatures[k])));
	}
}

void CHypothesisFeaturesCalculator::addGeometryFeatures(const IFieldHypothesis* hypothesis,
                                                        const CContext* context, int base,
                                                        KelpML::CSparseFloatVector& vector) const
{
	const CImageContext* imageContext = context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	const int page = hypothesis->GetPageIndex();
	LOBJ_CHECK(page >= 0 && page < imageContext->GetPagesCount());
	const LObj::CSize pageSize = imageContext->GetPageContext(page)->GetCroppedImageSize();
	// The page size divides the widths, heights and centre coordinates, so an empty page must stop
	// here.
	LOBJ_CHECK(pageSize.cx >= 1 && pageSize.cy >= 1);
	double features[GF_Count];
	// The whole set is computed whatever the id list holds; the loop below picks from it in list
	// order.
	computeGeometryFeatures(hypothesis->GetQuadrangleOnPage(), pageSize, features);
	for (int g = 0; g < geometryFeatures.Size(); g++) {
		vector.SetAt(base + g, static_cast<float>(features[geometryFeatures[g]]));
	}
}

void CHypothesisFeaturesCalculator::addAdditionalFeatures(const IFieldHypothesis* hypothesis, int base,
                                                          KelpML::CSparseFloatVector& vector) const
{
	if (!hypothesis->HasAdditionalFeatures()) {
		return;
	}
	const int count = hypothesis->GetAdditionalFeaturesCount();
	// Finds the block by the class name the hypothesis reports, which must equal the name its
	// generator is registered under. A generator that is not in the configuration has no block,
	// and its hypothesis is the internal error.
	const CGeneratorInfo* info = generatorsInfo.Lookup(hypothesis->GetGeneratorClassName());
	LOBJ_CHECK(info != nullptr);
	// A different count would run into the next generator's block or leave part of its own unset.
	LOBJ_CHECK(count == info->Count);
	for (int a = 0; a < count; a++) {
		// With a base of 39, an offset of 3 and 5 features the positions are 42 to 46, the last
		// ones of a vector of 47.
		vector.SetAt(base + info->Offset + a, hypothesis->GetAdditionalFeature(a));
	}
}

} // namespace Image::IDReader
