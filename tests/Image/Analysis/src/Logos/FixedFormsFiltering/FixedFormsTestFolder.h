#pragma once
// A patterns folder that serves the networks of one fixed-form test, and what a test reads back of
// the network copy that a filter ran.

#include "FixedFormsTestNetworks.h"

#include <PatternsFolder.h>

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

} // namespace FixedFormsTest
