#pragma once
// The official-document finder ("Image.OfficialDocumentFinderClass"): the etalon's SIFT points
// matched with those of the reduced page, the projective transformation of the adapted RANSAC,
// optionally refined by conjugate gradients over all inliers, and the etalon's corners projected
// onto the caller's page.

#include <AdaptedRansac.h>
#include <PerspectiveTransformationModel.h>

#include <Image/OfficialDocuments.h>

namespace Image {

class COfficialDocumentFinder : public IOfficialDocumentFinder
{
public:
	using CPerspectiveTransformationModel = Image::CPerspectiveTransformationModel;

	LObj::CPtr<ICropHypothesis> FindOfficialDocument(const IImage* page,
	                                                 const IOfficialDocumentPattern* pattern,
	                                                 const COfficialDocumentFinderParams& params) override;

private:
	const int optimizationIterationLimit = 80;
	const double optimizationGradientThreshold = 10.0;
	COfficialDocumentFinderParams params;
	// Etalon coordinates to working-page coordinates.
	CProjectiveMatrix transformation;
	// (etalon point, working-page point).
	LObj::CArray<CIndexPair> inliers;
	LObj::CArray<CDescribedPoint> pagePoints;
	LObj::CPtr<const IImage> workingPage;
	LObj::CPtr<const IOfficialDocumentPattern> pattern;

	void matchPoints(LObj::CArray<CIndexPair>& pairs) const;
	void optimizeTransformation();
	LObj::CArray<double> fromMatrixToArray() const;
	LObj::CPtr<ICropHypothesis> getBorderPointsOnOriginal(const IImage* page, double confidence) const;
};

} // namespace Image
