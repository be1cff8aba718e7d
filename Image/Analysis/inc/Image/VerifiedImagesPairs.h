#pragma once
// Matched image pairs verified by a similarity: the TARF index's searches hand out such a cursor, and a
// host reaches the transformation of the pair returned last by a cast.

#include <Image/ImageRetrievalIndex.h>
#include <RobustTransformationEstimation.PlanarModel.h>

namespace Image {

class IVerifiedImagesPairs : public IMatchedImagesPairs
{
public:
	// The similarity that maps the pair's points in the indexed image onto those in the query image.
	virtual void GetGeometricTransformation(CPlanarTransformationParams& params) const = 0;
	~IVerifiedImagesPairs() override = default;
};

} // namespace Image
