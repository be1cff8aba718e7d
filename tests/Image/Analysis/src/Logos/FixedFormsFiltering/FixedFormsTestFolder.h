#pragma once
// A patterns folder that serves the networks of one fixed-form test, what a test reads back of the
// network copy that a filter ran, and a black-and-white field.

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
