#pragma once
// What the identity-card classifier's tests share: card designs (faces of the test cards) and their
// samples, and patterns folders holding a small embedding network of the shipped kind and, when asked,
// TARF vocabularies made once per run from the TARF index tests' scenes.

#include <IDClassifierNetwork.h>

#include <PatternsFolder.h>

#include <Image/IdentityDocumentsClassifier.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/core.hpp>

#include <vector>

namespace CardKindsTests {

// The embedding network of the tests: a 48 x 32 input in cells of 8, 216 features.
IDClassifierNetwork::CGeometry TinyGeometry();

// A patterns folder with the network of that geometry ("IDCardsClassifierFeaturesSize" as given,
// when not 0) and, with vocabularies, the TARF vocabularies.
class CPatterns : public TestSupport::CPatternsFolder
{
public:
	explicit CPatterns(bool withVocabularies, const IDClassifierNetwork::CGeometry& geometry = TinyGeometry(),
	                   int statedFeaturesSize = 0);
};

// The face of design d (856 x 540, BGR).
cv::Mat Face(int design);
// A sample of the whole image, its quadrangle the image's corner pixels.
Image::CEtalon Etalon(const cv::Mat& bgr, bool forVerification);
LObj::CVector<LObj::CPoint, 4> WholeImage(const cv::Mat& image);

using CBytes = std::vector<unsigned char>;

// What `serialize(archive)` stores in a memory file of that name.
template <class Serialize> CBytes StoredBytes(const wchar_t* name, Serialize&& serialize)
{
	LObj::CMemoryFile file(name);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	serialize(archive);
	archive.Close();
	return CBytes(file.GetBuffer().begin(), file.GetBuffer().end());
}

// `serialize(archive)` reading the bytes as a memory file of that name.
template <class Serialize> void LoadBytes(CBytes bytes, const wchar_t* name, Serialize&& serialize)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), name);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	serialize(archive);
}

} // namespace CardKindsTests
