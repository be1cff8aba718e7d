#pragma once
// Helper objects of the feature helper library, each owned by one holder: made by the library's
// create export and handed to its release export when the holder goes, both under the reserved
// allocator. The library itself is the host's ("Image.ThirdPartyLibraries", library 3).

#include <ThirdParty.h>
#include <cvHelper/Exports.h>
#include <cvHelper/FeatureDetectors.h>
#include <cvHelper/ImageTools.h>
#include <cvHelper/Matchers.h>

#include <LObj/Errors.h>

namespace Image {

// Known to the engine's messages; nothing raises it here.
extern const LObj::CError ERR_IMAGE_OPENCV_INVALID_HELPER_DLL;

template <class I> class COpenCvObjectHolder : public ThirdParty::CObject<I>
{
public:
	// Both exports must be there: a missing one, or a create export that returns null, is the
	// internal error, and nothing is left to release.
	COpenCvObjectHolder(const char* createExport, const char* releaseExport, ThirdParty::TLibrary library)
	{
		const LObj::CDll* dll = ThirdParty::GetLibrary(library);
		LOBJ_CHECK(dll != nullptr);
		const auto create = dll->GetFunction<cvHelper::TCreateFunction<I>>(createExport);
		const auto releaseFunction = dll->GetFunction<cvHelper::TReleaseFunction<I>>(releaseExport);
		LOBJ_CHECK(create != nullptr && releaseFunction != nullptr);
		LObj::IMemoryManager* reserved = ThirdParty::GetMemoryManager();
		this->allocator = reserved;
		this->release = [releaseFunction, reserved](I* object) {
			const LObj::CMemoryManagerSwitcher switcher(reserved);
			releaseFunction(object);
		};
		I* created = nullptr;
		{
			const LObj::CMemoryManagerSwitcher switcher(reserved);
			created = create();
		}
		LOBJ_CHECK(created != nullptr);
		this->object = created;
	}
};

COpenCvObjectHolder<cvHelper::IBRISKFeaturePointsDetector> CreateOpenCVBriskFeaturePointsExtractor();
COpenCvObjectHolder<cvHelper::IORBFeaturePointsExtractor> CreateOpenCVOrbFeaturePointsExtractor();
COpenCvObjectHolder<cvHelper::IKAZEFeaturePointsDetector> CreateOpenCVKazeFeaturePointsExtractor();
COpenCvObjectHolder<cvHelper::IAKAZEFeaturePointsDetector> CreateOpenCVAkazeFeaturePointsExtractor();
COpenCvObjectHolder<cvHelper::ICascadeClassifier> CreateOpenCVCascadeClassifier();
COpenCvObjectHolder<cvHelper::IContourExtractor> CreateOpenCVContourExtractor();
COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVBruteForceFeaturesMatcher();
COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVHierarchicalClusteringTreesMatcher();
COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVLSHFeatureMatcher();
COpenCvObjectHolder<cvHelper::IFeaturesMatcher> CreateOpenCVCreateKdTreesMatcher();
COpenCvObjectHolder<cvHelper::ICvColorConverter> CreateOpenCVColorConverter();
COpenCvObjectHolder<cvHelper::ISIFTFeaturePointsExtractor> CreateOpenCVSiftFeaturePointsExtractor();
COpenCvObjectHolder<cvHelper::ICvMedianBlur> CreateOpenCVMedianBlur();
COpenCvObjectHolder<cvHelper::ICvCanny> CreateOpenCVCanny();
COpenCvObjectHolder<cvHelper::ICvPerspectiveTransform> CreateOpenCVPerspective();
COpenCvObjectHolder<cvHelper::ScreenshotAnalysis::ICvRoughScreenshotFilter>
CreateOpenCvRoughScreenshotFilter();

} // namespace Image
