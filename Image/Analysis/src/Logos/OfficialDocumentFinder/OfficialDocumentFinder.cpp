/*
 * Locates a known document on a page image: the page is reduced, its feature points are matched
 * with the pattern's, a projective transformation is fitted to the matches, and the pattern's
 * corners are mapped back to the caller's page. Stages pass results on through members, so their
 * order is fixed: page points before matching, inliers before refinement, the final matrix before
 * the corners. Too few pairs, a degenerate matrix or an unusable corner end the search with a null
 * hypothesis. As this state lives in the object, one finder cannot run two searches at once.
 */
#include "OfficialDocumentFinder.h"

#include <ConjugateGradientMinimumFinder.h>
#include <ImageServicesFacades.h>

#include <Image/FeaturePointsMatcher.h>
#include <LObj/Registry.h>

#include <climits>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(COfficialDocumentFinder, L"Image.OfficialDocumentFinderClass");

namespace {

// Fewer matches or inliers than this are no document.
constexpr int MinPairCount = 8;
constexpr double OptimizationTolerance = 1e-8;
constexpr int OptimizationLineSearchSteps = 1000;

} // namespace

LObj::CPtr<ICropHypothesis>
COfficialDocumentFinder::FindOfficialDocument(const IImage* page, const IOfficialDocumentPattern* newPattern,
                                              const COfficialDocumentFinderParams& newParams)
{
	LOBJ_CHECK(page != nullptr && newPattern != nullptr);
	// GetImageDescription and GetDistanceAccordingToType, which receive this type later, accept no
	// other.
	LOBJ_CHECK(newPattern->GetEtalonType() == ODPT_Sift);
	inliers.DeleteAll();
	pagePoints.DeleteAll();
	transformation = CProjectiveMatrix();
	params = newParams;
	pattern = newPattern;

	workingPage = COfficialDocumentTools::ResizeImage(page, params.ImageSize, !params.ResizeByHalving);
	COfficialDocumentTools::GetImageDescription(workingPage.Ptr(), params.FeaturePointCount,
	                                            pattern->GetEtalonType(), pagePoints);
	const LObj::CArray<CDescribedPoint>& etalonPoints = pattern->GetDocumentDescription();
	// The matcher needs points on both sides.
	if (etalonPoints.IsEmpty() || pagePoints.IsEmpty()) {
		return {};
	}
	LObj::CArray<CIndexPair> pairs;
	matchPoints(pairs);
	if (pairs.Size() < MinPairCount) {
		return {};
	}
	CAdaptedRansac ransac(CAdaptedRansacParams::FinderSet());
	ransac.Apply(etalonPoints, pagePoints, pairs, pattern->GetEtalonSize(),
	             COfficialDocumentTools::GetImageSize(workingPage.Ptr()));
	ransac.GetResult(transformation, inliers);
	if (inliers.Size() < MinPairCount) {
		return {};
	}
	if (params.OptimizeTransformation) {
		optimizeTransformation();
	}
	// Tested after the optional refinement, so that it covers the matrix that really projects the
	// corners.
	if (!COfficialDocumentTools::CheckDeterminant(transformation)) {
		return {};
	}
	// The confidence is the share of matched pairs that the RANSAC kept: 12 inliers of 48 pairs
	// give 0.25. Refinement changes the matrix but not the inlier list, so it leaves this number
	// alone.
	return getBorderPointsOnOriginal(page, static_cast<double>(inliers.Size()) / pairs.Size());
}

void COfficialDocumentFinder::matchPoints(LObj::CArray<CIndexPair>& pairs) const
{
	const LObj::CPtr<IFeaturePointsMatcher> matcher =
	    FacadesDetail::CreateByName<IFeaturePointsMatcher>(L"Image.Analysis.FeaturePointsMatcher");
	matcher->MatchFeatures(
	    pattern->GetDocumentDescription(), pagePoints, IFeaturePointsMatcher::MT_NearestNeighbours,
	    COfficialDocumentTools::GetDistanceAccordingToType(pattern->GetEtalonType()), pairs);
}

// Row by row, the order in which BuildProjectiveTransformationMatrix writes the solution back.
LObj::CArray<double> COfficialDocumentFinder::fromMatrixToArray() const
{
	LObj::CArray<double> values;
	for (int i = 0; i < CPerspectiveTransformationModel::Dimension; i++) {
		values.Add(transformation(i / 3, i % 3));
	}
	return values;
}

// Builds the linear equations from the inliers alone and starts the minimizer at the current
// matrix. The etalon must stay the source and the page the target, since the matrix maps in that
// direction.
void COfficialDocumentFinder::optimizeTransformation()
{
	const LObj::CArray<CDescribedPoint>& etalonPoints = pattern->GetDocumentDescription();
	LObj::CArray<CFeaturePoint> source;
	LObj::CArray<CFeaturePoint> target;
	for (const CIndexPair& pair : inliers) {
		source.Add(etalonPoints[pair.first]);
		target.Add(pagePoints[pair.second]);
	}
	CEquationsSystem system;
	COfficialDocumentTools::BuildEquationsSystem(source, target, system);
	const CPerspectiveTransformationModel model(system);
	CConjugateGradientMinimumFinder<CPerspectiveTransformationModel> minimizer(
	    model, CPerspectiveTransformationModel::Dimension, optimizationIterationLimit, OptimizationTolerance,
	    OptimizationLineSearchSteps);
	// The final point serves whether or not the gradient fell below the threshold.
	minimizer.FindMinimum(fromMatrixToArray(), optimizationGradientThreshold);
	COfficialDocumentTools::BuildProjectiveTransformationMatrix(minimizer.GetPoint(), transformation);
}

LObj::CPtr<ICropHypothesis> COfficialDocumentFinder::getBorderPointsOnOriginal(const IImage* page,
                                                                               double confidence) const
{
	// The projection of the inlier test: integer corners in, the nearest integer point out.
	const CRoundedProjectiveMapping mapping(transformation);
	// The matrix yields working-page pixels, and this factor leads back to the caller's page: 3000
	// px reduced to 1500 gives 2. It comes from the heights alone and serves both axes.
	const double scale = static_cast<double>(COfficialDocumentTools::GetImageSize(page).cy) /
	                     COfficialDocumentTools::GetImageSize(workingPage.Ptr()).cy;
	const LObj::CRect rect = pattern->GetEtalonRect();
	// Clockwise from the top left, with y pointing down; the position here becomes the corner
	// number in the hypothesis.
	const LObj::CPoint corners[4] = {
	    {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
	const LObj::CPtr<ICropHypothesis> hypothesis =
	    FacadesDetail::CreateByName<ICropHypothesis>(L"Image.CropHypothesis");
	for (int corner = 0; corner < 4; corner++) {
		const CFPoint projected = mapping.Forward(corners[corner].x, corners[corner].y);
		const double x = projected.x * scale;
		const double y = projected.y * scale;
		// A corner at infinity or beyond any coordinate: no quadrangle.
		if (!(std::abs(x) < INT_MAX && std::abs(y) < INT_MAX)) {
			// The negated comparison also catches NaN. Without it the casts below would be
			// undefined for values that do not fit an int.
			return {};
		}
		// The cast drops the fraction, so 252.5 becomes 252. Corners that fall outside the page
		// are not clipped.
		hypothesis->SetCorner(corner, LObj::CPoint(static_cast<int>(x), static_cast<int>(y)));
	}
	hypothesis->SetConfidence(confidence);
	hypothesis->SetFound(true);
	hypothesis->SetAttribute(1.0);
	return hypothesis;
}

} // namespace Image
