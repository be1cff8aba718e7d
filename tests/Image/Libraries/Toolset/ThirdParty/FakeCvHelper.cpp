// A fake feature helper library: every create export returns a new token object, every release
// export deletes it, and every call is logged with the memory manager current at the time. The
// colour converter is a real object whose conversions are logged too ("ConvertToLab",
// "ConvertToHsv"); they write nothing.

#include "FakeCvHelper.h"

#include <cvHelper/ImageTools.h>

#include <LObj/Memory.h>

#include <stdexcept>
#include <vector>

// C linkage keeps the exported names unmangled, so they can be looked up by their plain names. The
// attribute exports them even when the build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The log is built on first use, so it is ready whenever the first export is called.
std::vector<CFakeCall>& calls()
{
	static std::vector<CFakeCall> log;
	return log;
}

bool throwOnDeinitialize = false;

void record(const char* name, void* object)
{
	calls().push_back({name, object, LObj::CMemoryManagerSwitcher::CurrentManager()});
}

void* create(const char* name)
{
	// The token holds the index that its own creation entry is about to get: 0 when the log is
	// empty.
	void* object = new int(static_cast<int>(calls().size()));
	record(name, object);
	return object;
}

void release(const char* name, void* object)
{
	// Logged while the object still exists. Afterwards the logged address only serves to match
	// this entry with the creation.
	record(name, object);
	delete static_cast<int*>(object);
}

class CFakeColorConverter final : public cvHelper::ICvColorConverter
{
public:
	void Convert(const cvHelper::CColorImageView&, const cvHelper::CColorImageView&, int code) override
	{
		// Passing this ties each conversion to the converter it ran on. A code other than the two
		// known ones is still logged, under its own name.
		record(code == RgbToLab   ? "ConvertToLab"
		       : code == RgbToHsv ? "ConvertToHsv"
		                          : "ConvertUnknown",
		       this);
	}
};

} // namespace

// Turning the name into a string keeps the logged name identical to the exported one.
#define FAKE_CREATE(name)                                                                                    \
	FAKE_EXPORT void* name()                                                                                 \
	{                                                                                                        \
		return create(#name);                                                                                \
	}
#define FAKE_RELEASE(name)                                                                                   \
	FAKE_EXPORT void name(void* object)                                                                      \
	{                                                                                                        \
		release(#name, object);                                                                              \
	}

// Creates and releases are not one to one: the brute-force, clustering-tree and LSH matchers share
// ReleaseBinaryFeaturesMatcher.
FAKE_CREATE(CreateBRISKFeaturePointsDetector)
FAKE_RELEASE(ReleaseBRISKFeaturePointsDetector)
FAKE_CREATE(CreateORBFeaturePointsExtractor)
FAKE_RELEASE(ReleaseORBFeaturePointsExtractor)
FAKE_CREATE(CreateKAZEFeaturePointsDetector)
FAKE_RELEASE(ReleaseKAZEFeaturePointsDetector)
FAKE_CREATE(CreateAKAZEFeaturePointsDetector)
FAKE_RELEASE(ReleaseAKAZEFeaturePointsDetector)
FAKE_CREATE(CreateCvCascadeClassifier)
FAKE_RELEASE(ReleaseCvCascadeClassifier)
FAKE_CREATE(CreateCvContourExtractor)
FAKE_RELEASE(ReleaseCvContourExtractor)
FAKE_CREATE(CreateBruteForceFeaturesMatcher)
FAKE_CREATE(CreateHierarchicalClusteringTreesMatcher)
FAKE_CREATE(CreateLSHFeatureMatcher)
FAKE_RELEASE(ReleaseBinaryFeaturesMatcher)
FAKE_CREATE(CreateKdTreesMatcher)
FAKE_RELEASE(ReleaseFeaturesMatcher)
FAKE_EXPORT void* CreateCvColorConverter()
{
	// Held as the interface pointer, the type to which ReleaseCvColorConverter casts the void
	// pointer back.
	cvHelper::ICvColorConverter* converter = new CFakeColorConverter;
	record("CreateCvColorConverter", converter);
	return converter;
}
// Written out because release() deletes an int, while this object is a converter.
FAKE_EXPORT void ReleaseCvColorConverter(void* object)
{
	record("ReleaseCvColorConverter", object);
	delete static_cast<cvHelper::ICvColorConverter*>(object);
}
FAKE_CREATE(CreateSIFTFeaturePointsExtractor)
FAKE_RELEASE(ReleaseSIFTFeaturePointsExtractor)
FAKE_CREATE(CreateCvMedianBlur)
FAKE_RELEASE(ReleaseCvMedianBlur)
FAKE_CREATE(CreateCvCanny)
FAKE_RELEASE(ReleaseCvCanny)
FAKE_CREATE(CreateCvProjectiveTransform)
FAKE_RELEASE(ReleaseCvProjectiveTransform)
FAKE_CREATE(CreateCvRoughScreenshotFilter)
FAKE_RELEASE(ReleaseCvRoughScreenshotFilter)

// A kind whose create export fails, and one without a release export.
FAKE_EXPORT void* CreateNullObject()
{
	// The failed creation is logged too, with a null object.
	record("CreateNullObject", nullptr);
	return nullptr;
}
FAKE_RELEASE(ReleaseNullObject)
FAKE_CREATE(CreateWithoutRelease)

FAKE_EXPORT void InitializeModule()
{
	record("InitializeModule", nullptr);
}

FAKE_EXPORT void DeinitializeModule()
{
	// Logged before the throw, so the attempt shows in the log even when it fails.
	record("DeinitializeModule", nullptr);
	if (throwOnDeinitialize) {
		throw std::runtime_error("the fake helper refuses to stop");
	}
}

FAKE_EXPORT int FakeCallCount()
{
	return static_cast<int>(calls().size());
}

FAKE_EXPORT CFakeCall FakeCall(int index)
{
	// Returns a copy, which outlasts FakeClearCalls. An index outside the log makes at() throw.
	return calls().at(index);
}

FAKE_EXPORT void FakeClearCalls()
{
	// Empties only the log: live tokens and the throw setting stay as they are.
	calls().clear();
}

FAKE_EXPORT void FakeThrowOnDeinitialize(bool enabled)
{
	// Stays in force until set again.
	throwOnDeinitialize = enabled;
}
