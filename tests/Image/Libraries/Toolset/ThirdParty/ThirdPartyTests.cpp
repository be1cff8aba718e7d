/*
 * Checks how CLibrary loads a module, runs its two hooks and reports failures, using the call log
 * of the fake library. The fixture clears that log and captures trace lines before each test, then
 * restores both the sink and the fake's throwing switch.
 */
#include "FakeThirdPartyHost.h"

#include <ThirdParty.h>

#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Image::ThirdParty;

namespace {

// Gives the export names in call order and, along the way, checks that each call ran under the
// reserved allocator.
std::vector<std::string> hookCalls()
{
	std::vector<std::string> names;
	for (const CFakeCall& call : FakeHelper::Calls()) {
		names.emplace_back(call.Export);
		EXPECT_EQ(call.Manager, FakeHelper::ReservedAllocator()) << call.Export;
	}
	return names;
}

class ThirdPartyTest : public testing::Test
{
protected:
	std::vector<std::string> traces;
	LObj::TTraceSink previousSink;

	void SetUp() override
	{
		FakeHelper::ClearCalls();
		previousSink = LObj::SetTraceSink(
		    [this](const LObj::CUnicodeString& line) { traces.push_back(LObj::Utf8FromUnicode(line)); });
	}
	void TearDown() override
	{
		// The switch lives in the shared library and would outlast this test; the sink captures
		// the fixture, so it must go before the fixture does.
		FakeHelper::ThrowOnDeinitialize(false);
		LObj::SetTraceSink(previousSink);
	}
};

} // namespace

TEST_F(ThirdPartyTest, HostHandsOutTheLibraryAndTheReservedAllocator)
{
	LObj::CDll* library = GetLibrary(TL_FeatureHelper);
	ASSERT_NE(library, nullptr);
	EXPECT_NE(library->GetFunction("CreateSIFTFeaturePointsExtractor"), nullptr);
	EXPECT_EQ(GetForbiddenHeap(), FakeHelper::ReservedAllocator());
	EXPECT_EQ(GetMemoryManager(), FakeHelper::ReservedAllocator());
}

TEST_F(ThirdPartyTest, LibraryRunsItsHooksOnceEachUnderTheReservedAllocator)
{
	{
		CLibrary library(FakeHelper::LibraryPath());
		// Checked inside the scope, because leaving it runs the destructor and logs the second
		// hook.
		EXPECT_EQ(hookCalls(), std::vector<std::string>{"InitializeModule"});
	}
	EXPECT_EQ(hookCalls(), (std::vector<std::string>{"InitializeModule", "DeinitializeModule"}));
	EXPECT_TRUE(traces.empty());
}

TEST_F(ThirdPartyTest, FailingDeinitializationLeavesTheDestructorWithOneTrace)
{
	FakeHelper::ThrowOnDeinitialize(true);
	EXPECT_NO_THROW({ CLibrary library(FakeHelper::LibraryPath()); });
	EXPECT_EQ(hookCalls(), (std::vector<std::string>{"InitializeModule", "DeinitializeModule"}));
	ASSERT_EQ(traces.size(), 1u);
	EXPECT_NE(traces[0].find("refuses to stop"), std::string::npos);
}

TEST_F(ThirdPartyTest, MissingLibraryIsReported)
{
	try {
		CLibrary library(L"/nonexistent/libCvHelper.so");
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_LOAD_MODULE));
	}
}
