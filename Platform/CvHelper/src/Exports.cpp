// The named exports of the library: create exports return a new object or null (every exception is
// caught there), release exports delete what their kind created. Operations called on the objects
// let OpenCV's exceptions through to the caller.

#include "HelperObjects.h"

#include <opencv2/core/utility.hpp>

// C linkage keeps each name unmangled, so a host can look it up as plain text; default visibility
// keeps it exported even in a build that hides symbols by default.
#define CV_HELPER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs a factory and turns its unique_ptr into the raw pointer that a C-style caller can hold. The
// function is noexcept, so an exception getting past the catch would end the process.
template <class I, class F> I* created(F make) noexcept
{
	try {
		// Ownership is given up only once the factory has finished, so a constructor that throws
		// leaves nothing behind.
		return make().release();
	} catch (...) {
		// Null is the caller's sole sign of failure: the exception's type and text are dropped
		// here.
		return nullptr;
	}
}

// The kinds that are only created and released.
template <class I> class CPlain final : public I
{
};

// CPlain adds no overrides, so this compiles only for an interface with no pure virtual function
// left. An interface that gains one needs a real class and a factory in HelperObjects.h.
template <class I> std::unique_ptr<I> newPlain()
{
	return std::make_unique<CPlain<I>>();
}

} // namespace

// Defines the create and release pair of one kind. The macro puts cvHelper:: before Interface, so
// a nested name such as ScreenshotAnalysis::ICvRoughScreenshotFilter works, while make has to be
// written with its full name. Release deletes through the interface type, which therefore needs a
// virtual destructor; a null object is accepted.
#define CV_HELPER_KIND(Interface, create, release, make)                                                     \
	CV_HELPER_EXPORT cvHelper::Interface* create()                                                           \
	{                                                                                                        \
		return created<cvHelper::Interface>(make);                                                           \
	}                                                                                                        \
	CV_HELPER_EXPORT void release(cvHelper::Interface* object)                                               \
	{                                                                                                        \
		delete object;                                                                                       \
	}
// For a further kind behind an interface that already has its release export. The three binary
// matchers share ReleaseBinaryFeaturesMatcher, and using the pair macro for each would define that
// function again.
#define CV_HELPER_CREATE(Interface, create, make)                                                            \
	CV_HELPER_EXPORT cvHelper::Interface* create()                                                           \
	{                                                                                                        \
		return created<cvHelper::Interface>(make);                                                           \
	}

// An object goes back to the release export of its own interface. The export names are looked up
// from outside, so renaming one breaks callers without any compile error here.
CV_HELPER_KIND(IAKAZEFeaturePointsDetector, CreateAKAZEFeaturePointsDetector,
               ReleaseAKAZEFeaturePointsDetector, cvHelper::NewAkazeDetector)
CV_HELPER_KIND(IKAZEFeaturePointsDetector, CreateKAZEFeaturePointsDetector, ReleaseKAZEFeaturePointsDetector,
               cvHelper::NewKazeDetector)
CV_HELPER_KIND(IBRISKFeaturePointsDetector, CreateBRISKFeaturePointsDetector,
               ReleaseBRISKFeaturePointsDetector, cvHelper::NewBriskDetector)
CV_HELPER_KIND(IORBFeaturePointsExtractor, CreateORBFeaturePointsExtractor, ReleaseORBFeaturePointsExtractor,
               cvHelper::NewOrbExtractor)
CV_HELPER_KIND(ISIFTFeaturePointsExtractor, CreateSIFTFeaturePointsExtractor,
               ReleaseSIFTFeaturePointsExtractor, cvHelper::NewSiftExtractor)
CV_HELPER_CREATE(IBinaryFeaturesMatcher, CreateBruteForceFeaturesMatcher, cvHelper::NewBruteForceMatcher)
CV_HELPER_CREATE(IBinaryFeaturesMatcher, CreateHierarchicalClusteringTreesMatcher,
                 cvHelper::NewHierarchicalClusteringTreesMatcher)
CV_HELPER_KIND(IBinaryFeaturesMatcher, CreateLSHFeatureMatcher, ReleaseBinaryFeaturesMatcher,
               cvHelper::NewLshMatcher)
CV_HELPER_KIND(IFeaturesMatcher, CreateKdTreesMatcher, ReleaseFeaturesMatcher, cvHelper::NewKdTreesMatcher)
CV_HELPER_KIND(ICascadeClassifier, CreateCvCascadeClassifier, ReleaseCvCascadeClassifier,
               cvHelper::NewCascadeClassifier)
CV_HELPER_KIND(ICvColorConverter, CreateCvColorConverter, ReleaseCvColorConverter,
               cvHelper::NewColorConverter)
CV_HELPER_KIND(IContourExtractor, CreateCvContourExtractor, ReleaseCvContourExtractor,
               newPlain<cvHelper::IContourExtractor>)
CV_HELPER_KIND(ICvMedianBlur, CreateCvMedianBlur, ReleaseCvMedianBlur, newPlain<cvHelper::ICvMedianBlur>)
CV_HELPER_KIND(ICvCanny, CreateCvCanny, ReleaseCvCanny, newPlain<cvHelper::ICvCanny>)
CV_HELPER_KIND(ICvPerspectiveTransform, CreateCvProjectiveTransform, ReleaseCvProjectiveTransform,
               newPlain<cvHelper::ICvPerspectiveTransform>)
CV_HELPER_KIND(ScreenshotAnalysis::ICvRoughScreenshotFilter, CreateCvRoughScreenshotFilter,
               ReleaseCvRoughScreenshotFilter,
               newPlain<cvHelper::ScreenshotAnalysis::ICvRoughScreenshotFilter>)

// OpenCV runs on the calling thread only: the library starts no threads of its own.
CV_HELPER_EXPORT void InitializeModule()
{
	// Zero makes OpenCV run its parallel loops sequentially. The setting belongs to OpenCV as a
	// whole, not to one object, so a single call covers all the helpers. The matchers rely on work
	// staying on the calling thread as well: they fix the seed of that thread's generator only.
	cv::setNumThreads(0);
}

// The library keeps nothing between calls beyond the objects its callers release.
CV_HELPER_EXPORT void DeinitializeModule() {}
