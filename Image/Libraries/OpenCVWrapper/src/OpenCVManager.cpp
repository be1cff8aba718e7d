/*
 * Factories for the helper objects of the feature helper library. Each call passes an interface
 * type and a pair of export names through makeHelper to a COpenCvObjectHolder, whose constructor
 * finds the library, looks up both exports and creates the object. The caller receives the holder,
 * and with it the duty to keep it for as long as the object is used. Nothing is cached: every call
 * makes a new object, and a missing library or export fails at that call.
 */
#include <OpenCVManager.h>

namespace Image {

// A const at namespace scope is private to its source unless declared extern beforehand, so the
// declaration in the included header is what makes this definition visible elsewhere.
const LObj::CError
    ERR_IMAGE_OPENCV_INVALID_HELPER_DLL("ERR_IMAGE_OPENCV_INVALID_HELPER_DLL",
                                        "the image helper library is missing or of another version");

namespace {

// Fixes the library, so that the factories differ only in type and names. Exports are found by
// name and taken to have the signature for I; the compiler cannot notice a name that belongs to
// another interface, so type and names must be changed together.
template <class I> COpenCvObjectHolder<I> makeHelper(const char* createExport, const char* releaseExport)
{
	return COpenCvObjectHolder<I>(createExport, releaseExport, ThirdParty::TL_FeatureHelper);
}

} // namespace

COpenCvObjectHolder<cvHelper::IBRISKFeaturePointsDetector> CreateOpenCVBriskFeaturePointsExtractor()
{
	return makeHelper<cvHelper::IBRISKFeaturePointsDetector>(cvHelper::BriskCreateFunctionName,
	                                                         cvHelper::BriskReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IORBFeaturePointsExtractor> CreateOpenCVOrbFeaturePointsExtractor()
{
	return makeHelper<cvHelper::IORBFeaturePointsExtractor>(cvHelper::OrbCreateFunctionName,
	                                                        cvHelper::OrbReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IKAZEFeaturePointsDetector> CreateOpenCVKazeFeaturePointsExtractor()
{
	return makeHelper<cvHelper::IKAZEFeaturePointsDetector>(cvHelper::KazeCreateFunctionName,
	                                                        cvHelper::KazeReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IAKAZEFeaturePointsDetector> CreateOpenCVAkazeFeaturePointsExtractor()
{
	return makeHelper<cvHelper::IAKAZEFeaturePointsDetector>(cvHelper::AkazeCreateFunctionName,
	                                                         cvHelper::AkazeReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ICascadeClassifier> CreateOpenCVCascadeClassifier()
{
	return makeHelper<cvHelper::ICascadeClassifier>(cvHelper::CascadeClassifierCreateFunctionName,
	                                                cvHelper::CascadeClassifierReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IContourExtractor> CreateOpenCVContourExtractor()
{
	// These names are spelled out here, so a misspelling shows up only at run time, as a failed
	// check in the holder's constructor.
	return makeHelper<cvHelper::IContourExtractor>("CreateCvContourExtractor", "ReleaseCvContourExtractor");
}

// The three binary matchers have a create export each but share the interface and one release
// export, so a holder of any of them has the same type and can be used interchangeably by callers.
COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVBruteForceFeaturesMatcher()
{
	return makeHelper<cvHelper::IBinaryFeaturesMatcher>(cvHelper::BruteForceMatcherCreateFunctionName,
	                                                    cvHelper::BinaryFeaturesMatcherReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVHierarchicalClusteringTreesMatcher()
{
	return makeHelper<cvHelper::IBinaryFeaturesMatcher>(
	    cvHelper::HierarchicalClusteringTreesMatcherCreateFunctionName,
	    cvHelper::BinaryFeaturesMatcherReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher> CreateOpenCVLSHFeatureMatcher()
{
	return makeHelper<cvHelper::IBinaryFeaturesMatcher>(cvHelper::LshMatcherCreateFunctionName,
	                                                    cvHelper::BinaryFeaturesMatcherReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::IFeaturesMatcher> CreateOpenCVCreateKdTreesMatcher()
{
	// This matcher implements IFeaturesMatcher, not IBinaryFeaturesMatcher, and so needs the
	// release export of that interface; the one used by the binary matchers takes a different
	// pointer type.
	return makeHelper<cvHelper::IFeaturesMatcher>(cvHelper::KdTreesMatcherCreateFunctionName,
	                                              cvHelper::FeaturesMatcherReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ICvColorConverter> CreateOpenCVColorConverter()
{
	return makeHelper<cvHelper::ICvColorConverter>(cvHelper::ColorConverterCreateFunctionName,
	                                               cvHelper::ColorConverterReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ISIFTFeaturePointsExtractor> CreateOpenCVSiftFeaturePointsExtractor()
{
	return makeHelper<cvHelper::ISIFTFeaturePointsExtractor>(cvHelper::SiftCreateFunctionName,
	                                                         cvHelper::SiftReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ICvMedianBlur> CreateOpenCVMedianBlur()
{
	return makeHelper<cvHelper::ICvMedianBlur>(cvHelper::MedianBlurCreateFunctionName,
	                                           cvHelper::MedianBlurReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ICvCanny> CreateOpenCVCanny()
{
	return makeHelper<cvHelper::ICvCanny>(cvHelper::CannyCreateFunctionName,
	                                      cvHelper::CannyReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ICvPerspectiveTransform> CreateOpenCVPerspective()
{
	return makeHelper<cvHelper::ICvPerspectiveTransform>(cvHelper::PerspectiveTransformCreateFunctionName,
	                                                     cvHelper::PerspectiveTransformReleaseFunctionName);
}

COpenCvObjectHolder<cvHelper::ScreenshotAnalysis::ICvRoughScreenshotFilter>
CreateOpenCvRoughScreenshotFilter()
{
	// The interface lives in the nested ScreenshotAnalysis namespace, whereas its export names are
	// in cvHelper with the others.
	return makeHelper<cvHelper::ScreenshotAnalysis::ICvRoughScreenshotFilter>(
	    cvHelper::RoughScreenshotFilterCreateFunctionName,
	    cvHelper::RoughScreenshotFilterReleaseFunctionName);
}

} // namespace Image
