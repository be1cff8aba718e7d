/*
 * Checks how the program finds, loads and shares the OpenCV helper library, and that each factory
 * built on it yields an object. The host object is reached by its registered name and shares one
 * loaded library between its users, while the tests on the setting and on errors use a
 * CRunTimeLibraries of their own, so that they start with nothing loaded. The path comes from a
 * setting that CHelperSetting changes for one scope.
 */
#include <Image/RunTimeLibraries.h>
#include <OpenCVManager.h>

#include <LObj/Registry.h>
#include <LObj/Setup.h>

#include <gtest/gtest.h>

#include <functional>

using namespace Image::ThirdParty;

namespace {

LObj::CPtr<ILibraries> host()
{
	return LObj::CastOrFail<ILibraries>(LObj::DoCreateObject(L"Image.ThirdPartyLibraries"));
}

// Runs a load that must fail and returns the message of its check error. A load that succeeds is
// recorded as a failure, and an exception of another type passes through to the test framework.
template <class F> LObj::CMessage loadError(F load)
{
	try {
		load();
	} catch (const LObj::CCheckError& error) {
		return error.Message();
	}
	ADD_FAILURE() << "no error";
	return {};
}

// Points the setting at a file for one scope.
class CHelperSetting
{
public:
	explicit CHelperSetting(const LObj::CUnicodeString& path)
	{
		LObj::SetSetupValue(L"Image\\ThirdParty", L"FeatureHelperLibrary", path);
	}
	// Deletes the value and does not bring back an earlier one, so scopes of this class must not
	// be nested.
	~CHelperSetting() { LObj::DeleteSetupValue(L"Image\\ThirdParty", L"FeatureHelperLibrary"); }
};

// Wraps factories of different interfaces into one callable type. The holder is a temporary and is
// gone once the pointer has been compared.
template <class I> std::function<bool()> holds(Image::COpenCvObjectHolder<I> (*factory)())
{
	return [factory] { return factory().Get() != nullptr; };
}

} // namespace

TEST(ThirdPartyLibrariesTests, HostLoadsTheHelperOnceAndHandsOutTheAllocator)
{
	const LObj::CPtr<ILibraries> libraries = host();
	LObj::CDll* first = libraries->GetLibrary(TL_FeatureHelper);
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(libraries->IsLibraryLoaded(TL_FeatureHelper));
	// A second request to the host must give the same library object, not another load.
	EXPECT_EQ(host()->GetLibrary(TL_FeatureHelper), first);
	EXPECT_EQ(first->GetPath(), LObj::UnicodeFromUtf8(CV_HELPER_PATH));
	EXPECT_NE(first->GetFunction(cvHelper::SiftCreateFunctionName), nullptr);
	EXPECT_EQ(libraries->GetMemoryManager(), ReservedAllocator());
	EXPECT_EQ(Image::ThirdParty::GetMemoryManager(), ReservedAllocator());
}

TEST(ThirdPartyLibrariesTests, SettingChoosesTheFile)
{
	const CHelperSetting setting(LObj::UnicodeFromUtf8(OTHER_HELPER_PATH));
	CRunTimeLibraries libraries;
	EXPECT_FALSE(libraries.IsLoaded(TL_FeatureHelper));
	// The path is known before anything is loaded; the first Get does the loading and the second
	// returns the same object.
	EXPECT_EQ(libraries.GetPath(TL_FeatureHelper), LObj::UnicodeFromUtf8(OTHER_HELPER_PATH));
	const LObj::CDll* loaded = libraries.Get(TL_FeatureHelper);
	// This export tells that the file of the setting was loaded.
	EXPECT_NE(loaded->GetFunction("FakeCallCount"), nullptr);
	EXPECT_EQ(libraries.Get(TL_FeatureHelper), loaded);
}

TEST(ThirdPartyLibrariesTests, UnknownLibraryAndMissingFileAreNamed)
{
	CRunTimeLibraries libraries;
	// 5 names no library, so the message gives the number in place of a path.
	const LObj::CMessage unknown = loadError([&] { libraries.Get(static_cast<TLibrary>(5)); });
	EXPECT_EQ(unknown.MessageId, LObj::ERR_LOAD_MODULE.MessageId());
	EXPECT_EQ(unknown.Params[0], L"run-time library 5");

	// Set after libraries was constructed and still obeyed, so the path is not fixed at
	// construction.
	const CHelperSetting setting(L"/nonexistent/libCvHelper.so");
	const LObj::CMessage missing = loadError([&] { libraries.Get(TL_FeatureHelper); });
	EXPECT_EQ(missing.MessageId, LObj::ERR_LOAD_MODULE.MessageId());
	EXPECT_EQ(missing.Params[0], L"/nonexistent/libCvHelper.so");
	EXPECT_FALSE(missing.Params[1].empty());
	EXPECT_FALSE(libraries.IsLoaded(TL_FeatureHelper));
}

TEST(ThirdPartyLibrariesTests, EveryFactoryWorksWithTheHelper)
{
	const std::function<bool()> factories[] = {
	    holds(&Image::CreateOpenCVBriskFeaturePointsExtractor),
	    holds(&Image::CreateOpenCVOrbFeaturePointsExtractor),
	    holds(&Image::CreateOpenCVKazeFeaturePointsExtractor),
	    holds(&Image::CreateOpenCVAkazeFeaturePointsExtractor),
	    holds(&Image::CreateOpenCVCascadeClassifier),
	    holds(&Image::CreateOpenCVContourExtractor),
	    holds(&Image::CreateOpenCVBruteForceFeaturesMatcher),
	    holds(&Image::CreateOpenCVHierarchicalClusteringTreesMatcher),
	    holds(&Image::CreateOpenCVLSHFeatureMatcher),
	    holds(&Image::CreateOpenCVCreateKdTreesMatcher),
	    holds(&Image::CreateOpenCVColorConverter),
	    holds(&Image::CreateOpenCVSiftFeaturePointsExtractor),
	    holds(&Image::CreateOpenCVMedianBlur),
	    holds(&Image::CreateOpenCVCanny),
	    holds(&Image::CreateOpenCVPerspective),
	    holds(&Image::CreateOpenCvRoughScreenshotFilter),
	};
	// The index is printed because the wrapped factories carry no name.
	for (size_t i = 0; i < std::size(factories); i++) {
		EXPECT_TRUE(factories[i]()) << i;
	}
	// A helper operation through a holder, under the reserved allocator.
	const auto matcher = Image::CreateOpenCVCreateKdTreesMatcher();
	// Points (0, 0) and (3, 4). The query reads the first two floats, so result 0 is the point
	// itself and result 1 lies at distance 5.
	const float points[] = {0, 0, 3, 4};
	matcher.Call([&](cvHelper::IFeaturesMatcher& m) { m.Build(points, 2, 2); });
	matcher.Call([&](cvHelper::IFeaturesMatcher& m) { m.FindNearest(points, 2); });
	EXPECT_EQ(matcher.Call([](cvHelper::IFeaturesMatcher& m) { return m.GetResult(1).distance; }), 5.f);
}
