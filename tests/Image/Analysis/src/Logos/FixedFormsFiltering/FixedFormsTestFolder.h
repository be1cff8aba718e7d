#pragma once
// A patterns folder that serves the networks of one fixed-form test, what a test reads back of the
// network copy that a filter ran, what a test compares of a result image, and a black-and-white
// field.

#include "FixedFormsTestNetworks.h"

#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageAnalysisPatternsManager.h>

#include <Image/Cnn/NetworkStorage.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <string>

namespace FixedFormsTest {

class CNetworksFolder : public TestSupport::CPatternsFolder
{
public:
	explicit CNetworksFolder(const std::string& prefix) : CPatternsFolder(prefix) {}

	// Writes the network under the name; the manager is let go, so that no older file stays cached.
	void Serve(const wchar_t* name, const LObj::CPtr<Image::Cnn::CNetworkStorage>& network) const
	{
		Image::Cnn::WriteCnnModel(*network, Path(LObj::Utf8FromUnicode(name)));
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}

	// The height and width of the input blob that the thread's copy of the network last received.
	static LObj::CSize InputSize(const wchar_t* name, const char* input)
	{
		const LObj::CPtr<Image::Cnn::IStorage> network =
		    Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(name);
		const LObj::CPtr<KelpML::CDnnBlob>& blob = network->GetSourceLayer(input)->GetBlob();
		return blob == nullptr ? LObj::CSize(0, 0) : LObj::CSize(blob->GetWidth(), blob->GetHeight());
	}
};

// The format, size and resolutions of an image as one text: "colour 300 x 40 at 200 x 150".
inline std::string ShapeOf(const Image::IImage* image)
{
	const Image::IImageInfo* info = image->GetImageInfo();
	const char* format = image->GetFormat() == Image::IF_Color  ? "colour"
	                     : image->GetFormat() == Image::IF_Gray ? "gray"
	                                                            : "black-and-white";
	return std::string(format) + " " + std::to_string(info->GetWidth()) + " x " +
	       std::to_string(info->GetHeight()) + " at " + std::to_string(info->GetHorizontalResolution()) +
	       " x " + std::to_string(info->GetVerticalResolution());
}

// A black-and-white field of seeded black pixels, and what a filter that keeps exactly its black
// pixels returns for it: black there on white.
struct CBilevelField
{
	LObj::CPtr<Image::IImage> Image;
	cv::Mat BlackKeptOnWhite;

	CBilevelField(int width, int height)
	{
		const cv::Mat mask = TestImages::RandomMask(width, height, 0.3, 5);
		Image = TestImages::FromMask(mask);
		BlackKeptOnWhite = cv::Mat(height, width, CV_8UC3, cv::Scalar::all(255));
		BlackKeptOnWhite.setTo(cv::Scalar::all(0), mask);
	}
};

} // namespace FixedFormsTest
