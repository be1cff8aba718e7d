/*
 * Runs the OpenCV object factories against a fake host that logs export calls, to pin which export
 * creates an object, which one releases it, and what happens when either step fails. A holder
 * creates its object on construction and releases it when it goes out of scope, so a test lets the
 * holder die and then reads the log. That log is shared state, which is why it is emptied before
 * each test and again before each table entry.
 */
#include "FakeThirdPartyHost.h"

#include <OpenCVManager.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Image;

namespace {

class OpenCVManagerTest : public testing::Test
{
protected:
	void SetUp() override { FakeHelper::ClearCalls(); }

	// The fake's log: export names, each call checked to run under the reserved allocator.
	static std::vector<std::string> exportsCalled()
	{
		// Collects the names and checks the allocator in one pass. The check is non-fatal because
		// the ASSERT macros of GoogleTest need a function that returns void.
		std::vector<std::string> names;
		for (const CFakeCall& call : FakeHelper::Calls()) {
			names.emplace_back(call.Export);
			EXPECT_EQ(call.Manager, FakeHelper::ReservedAllocator()) << call.Export;
		}
		return names;
	}
};

// Gives factories of different interface types one signature, so that they fit in one table. The
// holder dies as the lambda returns, so the pointer handed back is already released and may only
// be compared, not used.
template <class I> std::function<void*()> holding(COpenCvObjectHolder<I> (*factory)())
{
	return [factory] {
		const COpenCvObjectHolder<I> holder = factory();
		return static_cast<void*>(holder.Get());
	};
}

} // namespace

TEST_F(OpenCVManagerTest, EveryFactoryCreatesOnceAndReleasesOnce)
{
	struct CCase
	{
		std::function<void*()> MakeAndDrop;
		const char* Create;
		const char* Release;
	};
	// Release names do not always mirror the create names: three matchers share
	// ReleaseBinaryFeaturesMatcher, while the k-d trees matcher goes through
	// ReleaseFeaturesMatcher.
	const CCase cases[] = {
	    {holding(&CreateOpenCVBriskFeaturePointsExtractor), "CreateBRISKFeaturePointsDetector",
	     "ReleaseBRISKFeaturePointsDetector"},
	    {holding(&CreateOpenCVOrbFeaturePointsExtractor), "CreateORBFeaturePointsExtractor",
	     "ReleaseORBFeaturePointsExtractor"},
	    {holding(&CreateOpenCVKazeFeaturePointsExtractor), "CreateKAZEFeaturePointsDetector",
	     "ReleaseKAZEFeaturePointsDetector"},
	    {holding(&CreateOpenCVAkazeFeaturePointsExtractor), "CreateAKAZEFeaturePointsDetector",
	     "ReleaseAKAZEFeaturePointsDetector"},
	    {holding(&CreateOpenCVCascadeClassifier), "CreateCvCascadeClassifier", "ReleaseCvCascadeClassifier"},
	    {holding(&CreateOpenCVContourExtractor), "CreateCvContourExtractor", "ReleaseCvContourExtractor"},
	    {holding(&CreateOpenCVBruteForceFeaturesMatcher), "CreateBruteForceFeaturesMatcher",
	     "ReleaseBinaryFeaturesMatcher"},
	    {holding(&CreateOpenCVHierarchicalClusteringTreesMatcher), "CreateHierarchicalClusteringTreesMatcher",
	     "ReleaseBinaryFeaturesMatcher"},
	    {holding(&CreateOpenCVLSHFeatureMatcher), "CreateLSHFeatureMatcher", "ReleaseBinaryFeaturesMatcher"},
	    {holding(&CreateOpenCVCreateKdTreesMatcher), "CreateKdTreesMatcher", "ReleaseFeaturesMatcher"},
	    {holding(&CreateOpenCVColorConverter), "CreateCvColorConverter", "ReleaseCvColorConverter"},
	    {holding(&CreateOpenCVSiftFeaturePointsExtractor), "CreateSIFTFeaturePointsExtractor",
	     "ReleaseSIFTFeaturePointsExtractor"},
	    {holding(&CreateOpenCVMedianBlur), "CreateCvMedianBlur", "ReleaseCvMedianBlur"},
	    {holding(&CreateOpenCVCanny), "CreateCvCanny", "ReleaseCvCanny"},
	    {holding(&CreateOpenCVPerspective), "CreateCvProjectiveTransform", "ReleaseCvProjectiveTransform"},
	    {holding(&CreateOpenCvRoughScreenshotFilter), "CreateCvRoughScreenshotFilter",
	     "ReleaseCvRoughScreenshotFilter"},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Create);
		FakeHelper::ClearCalls();
		void* held = c.MakeAndDrop();
		EXPECT_EQ(exportsCalled(), (std::vector<std::string>{c.Create, c.Release}));
		const std::vector<CFakeCall> calls = FakeHelper::Calls();
		// Stops the test before calls[1] is read from a shorter log.
		ASSERT_EQ(calls.size(), 2u);
		EXPECT_EQ(calls[0].Object, held);
		EXPECT_EQ(calls[1].Object, held);
	}
}

TEST_F(OpenCVManagerTest, NullCreationFailsAndReleasesNothing)
{
	using CHolder = COpenCvObjectHolder<cvHelper::ICvCanny>;
	EXPECT_THROW(CHolder("CreateNullObject", "ReleaseNullObject", ThirdParty::TL_FeatureHelper),
	             LObj::CInternalError);
	// Only the creation may be logged: with a null result there is no object to hand to the
	// release export.
	EXPECT_EQ(exportsCalled(), std::vector<std::string>{"CreateNullObject"});
}

TEST_F(OpenCVManagerTest, MissingExportsFailAtCreation)
{
	using CHolder = COpenCvObjectHolder<cvHelper::ICvCanny>;
	EXPECT_THROW(CHolder("CreateWithoutRelease", "ReleaseWithoutRelease", ThirdParty::TL_FeatureHelper),
	             LObj::CInternalError);
	EXPECT_THROW(CHolder("CreateNothing", "ReleaseCvCanny", ThirdParty::TL_FeatureHelper),
	             LObj::CInternalError);
	// An empty log means both failures came before a creation was logged, so no object is left
	// that could not be released.
	EXPECT_TRUE(exportsCalled().empty());
}
