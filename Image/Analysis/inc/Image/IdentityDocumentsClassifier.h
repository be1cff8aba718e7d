#pragma once
// The identity-card classifier ("Image.Analysis.IDCardsClassifier"): kinds of identity cards learnt
// at run time from a few sample images each, recognised on photographs and scans. A kind is the mean
// of its samples' network embeddings; an image is matched geometrically (TARF triplets) against the
// samples of the nearest kinds, which also gives the card's outline on it. Without such a match the
// nearest kind is taken when it lies within the threshold.

#include <Image/Image.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// A training sample of a kind.
struct CEtalon
{
	LObj::CPtr<const IImage> Image;
	// The card's outline on the sample image.
	LObj::CVector<LObj::CPoint, 4> Quadrangle;
	// The sample is also kept for the geometric verification.
	bool IsForVerification = false;
};

struct CIdentityDocumentsClassificationResult
{
	// The kind found; -1 for none.
	int ClusterId = -1;
	// The card's outline on the classified image; all zero unless verified.
	LObj::CVector<LObj::CPoint, 4> Quadrangle;
	// The kind was found by the geometric verification.
	bool IsVerified = false;
};

class IIdentityDocumentsClassifier : public virtual LObj::IObject
{
public:
	// The kinds' centres. Reading replaces them; a newer version is ERR_BAD_ARCHIVE_VERSION, a bad
	// count or a centre of another length than the embedding ERR_BAD_ARCHIVE.
	virtual void SerializeCentroids(LObj::CArchive& archive) = 0;
	// The verification samples. Both archives of one training restore the classifier, in either order.
	virtual void SerializeTARFClassifier(LObj::CArchive& archive) = 0;
	// The largest cosine distance at which an image or a new sample list belongs to a kind (0.002).
	virtual void SetThreshold(double threshold) = 0;
	// A new kind of the samples, or the kind within the threshold that they join; its cluster id.
	virtual int CreateCluster(const LObj::CArray<CEtalon>& etalons) = 0;
	// More samples of a kind (its centre moved to them when updateCentroid); the number of samples.
	virtual int UpdateCluster(const LObj::CArray<CEtalon>& etalons, int clusterId, bool updateCentroid) = 0;
	virtual CIdentityDocumentsClassificationResult Classify(const IImage* image) = 0;
};

} // namespace Image
