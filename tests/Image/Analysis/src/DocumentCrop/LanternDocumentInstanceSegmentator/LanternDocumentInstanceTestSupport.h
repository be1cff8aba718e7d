#pragma once
// For the segmentator's tests and benchmark: its post-processing reached with results built by
// hand, and a patterns folder that serves the tiny SOLO network under the segmentator's file name.

#include "LanternDocumentInstanceSegmentator.h"

#include <InferenceTestNetworks.h>
#include <PatternsFolder.h>

#include <string>

namespace Image {

class CLanternDocumentInstanceSegmentatorTestAccess
{
public:
	static LObj::CArray<LObj::CPtr<ILanternDocumentInstance>>
	Instances(const CLanternDocumentInstanceSegmentator& segmentator,
	          const Cnn::CInstanceSegmentationResult* result, const LObj::CSize& imageSize)
	{
		return segmentator.calculateDocumentInstancesFromSegmentationResult(result, imageSize);
	}
	static LObj::CPtr<ILanternDocumentInstance>
	Instance(const CLanternDocumentInstanceSegmentator& segmentator, const Cnn::CInstance* instance,
	         const ICompoundCoordinatesConverter* converter)
	{
		return segmentator.createDocumentInstanceFromSingleSegmentationInstance(instance, converter);
	}
};

} // namespace Image

namespace LanternDocumentTest {

// The network sees 16 x 16 gray images (see InferenceTest::SoloNetwork).
struct CNetworkFolder : TestSupport::CPatternsFolder
{
	explicit CNetworkFolder(const std::string& prefix) : TestSupport::CPatternsFolder(prefix)
	{
		const LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
		    new Image::Cnn::CNetworkStorage(InferenceTest::SoloNetwork());
		storage->SetBlobFiller("input", InferenceTest::ImageFiller({0}, {16, 16}).Ptr());
		Image::Cnn::WriteCnnModel(*storage, Path("LanternDocumentSegmentation.cnnmodel"));
	}
};

} // namespace LanternDocumentTest
