#pragma once
// The Lantern document instance segmentator ("Image.Analysis.LanternDocumentInstanceSegmentator"):
// runs the SOLO network "LanternDocumentSegmentation.cnnmodel", keeps the instances scored at
// least 0.34, binarises each soft mask above 0.5, keeps its largest connected piece (the first of
// equal ones), maps it onto the caller's image and shifts it right by a tenth of the piece's
// smaller side.

#include <Image/CoordinatesConverters.h>
#include <Image/LanternDocumentInstanceSegmentator.h>

#include <InstanceSegmentationResult.h>
#include <SoloInstanceSegmentator.h>

#include <memory>

namespace Image {

class CLanternDocumentInstanceSegmentator : public ILanternDocumentInstanceSegmentator
{
public:
	// Loads the network from the patterns manager; its error names a network it cannot find.
	CLanternDocumentInstanceSegmentator();

	LObj::CArray<LObj::CPtr<ILanternDocumentInstance>>
	FindDocumentInstances(const IImage* image) const override;

private:
	using CInstances = LObj::CArray<LObj::CPtr<ILanternDocumentInstance>>;

	const float scoreThreshold;
	const float maskThreshold;
	const float marginRatio;
	std::unique_ptr<Cnn::CSoloImageInstanceSegmentator> segmentator;

	// The instances of a result whose masks lie on the result's image grid, mapped onto an image of
	// imageSize.
	CInstances
	calculateDocumentInstancesFromSegmentationResult(const Cnn::CInstanceSegmentationResult* result,
	                                                 const LObj::CSize& imageSize) const;
	// The converter maps the result's grid onto the caller's image.
	LObj::CPtr<ILanternDocumentInstance> createDocumentInstanceFromSingleSegmentationInstance(
	    const Cnn::CInstance* instance, const ICompoundCoordinatesConverter* converter) const;

	friend class CLanternDocumentInstanceSegmentatorTestAccess;
};

} // namespace Image
