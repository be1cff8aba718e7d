// The filler's colour converter with the fake helper library: created, both conversions run and
// released, every call under the helper library's reserved allocator.

#include "FakeThirdPartyHost.h"

#include <StampCleanerBlobFiller.h>

#include <TestImages.h>

#include <KelpML/Dnn/MathEngine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StampCleanerBlobFiller, ConvertsUnderTheHelperLibrarysAllocator)
{
	const Image::CStampCleanerBlobFiller filler;
	const LObj::CPtr<Image::IImage> image =
	    TestImages::ColorImage(6, 3, [](int x, int y) { return Image::CRGBColor(x * 40, y * 80, 10); });
	const LObj::CPtr<KelpML::CDnnBlob> blob =
	    filler.CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {6, 3}, 1);
	FakeHelper::ClearCalls();
	filler.FillImageData(image.Ptr(), 0, blob.Ptr());
	std::vector<std::string> exports;
	for (const CFakeCall& call : FakeHelper::Calls()) {
		exports.emplace_back(call.Export);
		EXPECT_EQ(call.Manager, FakeHelper::ReservedAllocator()) << call.Export;
	}
	EXPECT_EQ(exports, (std::vector<std::string>{"CreateCvColorConverter", "ConvertToLab", "ConvertToHsv",
	                                             "ReleaseCvColorConverter"}));
	EXPECT_EQ(FakeHelper::ReservedBlocksInUse(), 0);
}
