#pragma once
// Official documents: the etalon of a document page (its size and its described feature points),
// the builder that makes it from an image of the page and photographs of it, and the finder that
// searches page images for it.

#include <Image/DocumentCrop.h>
#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

// The kind of the etalon's feature points. Only SIFT is described and matched; a pattern keeps any
// value it is given or reads.
enum TOfficialDocumentPatternType : int32_t
{
	ODPT_Sift = 0,
};

class IOfficialDocumentPattern : public virtual LObj::IObject
{
public:
	// The points in etalon image coordinates, each with its descriptor.
	virtual const LObj::CArray<CDescribedPoint>& GetDocumentDescription() const = 0;
	virtual TOfficialDocumentPatternType GetEtalonType() const = 0;
	// The etalon image's size after its reduction to the working size.
	virtual LObj::CSize GetEtalonSize() const = 0;
	// (0, 0, width, height).
	virtual LObj::CRect GetEtalonRect() const = 0;
	~IOfficialDocumentPattern() override = default;
};

struct COfficialDocumentFinderParams
{
	// SIFT points described on the page.
	int FeaturePointCount = 2000;
	// The working size of the page's longer side, in pixels.
	int ImageSize = 1400;
	// Reduce by repeated halving (true) or by stretching to the working size.
	bool ResizeByHalving = true;
	// Refine the transformation over all inliers by conjugate gradients.
	bool OptimizeTransformation = true;
};

// "Image.OfficialDocumentFinderClass".
class IOfficialDocumentFinder : public virtual LObj::IObject
{
public:
	// The etalon's corners on the page (top left, top right, bottom right, bottom left), or null when
	// the document is not there. Only SIFT etalons are searched for.
	virtual LObj::CPtr<ICropHypothesis> FindOfficialDocument(const IImage* page,
	                                                         const IOfficialDocumentPattern* pattern,
	                                                         const COfficialDocumentFinderParams& params) = 0;
	~IOfficialDocumentFinder() override = default;
};

struct COfficialDocumentPatternBuilderParams
{
	// SIFT points described on each additional image.
	int FeaturePointCount = 2000;
	int ImageSize = 1400;
	bool ResizeByHalving = true;
	// Part of the engine's record; the builder does not read it.
	int Reserved = 8;
	// Points confirmed fewer times than this share of the mean confirmation count are dropped (only
	// strictly between 0 and 1).
	double Repeatability = 0.2;
	TOfficialDocumentPatternType EtalonType = ODPT_Sift;
	// The feature-points matcher's kind (IFeaturePointsMatcher::TMatcherType).
	int MatcherType = 0;
};

// "Image.OfficialDocumentPatternBuilderClass".
class IOfficialDocumentPatternBuilder : public virtual LObj::IObject
{
public:
	// Describes the etalon image and keeps the points that the additional images (at least one)
	// confirm; true when some point is left.
	virtual bool BuildOfficialDocumentPattern(const IImage* etalon,
	                                          const LObj::CArray<LObj::CPtr<const IImage>>& additionalImages,
	                                          const COfficialDocumentPatternBuilderParams& params) = 0;
	// A new pattern of the last build.
	virtual LObj::CPtr<IOfficialDocumentPattern> GetOfficialDocumentPattern() const = 0;
	~IOfficialDocumentPatternBuilder() override = default;
};

} // namespace Image
