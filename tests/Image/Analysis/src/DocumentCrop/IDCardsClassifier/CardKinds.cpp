/*
 * Builds what the identity-card tests start from: a patterns folder with a small embedding network
 * and optional vocabularies, and samples made from card faces. The vocabularies are costly enough
 * to be written once into a shared folder and then copied into each patterns folder that wants
 * them.
 */
#include "CardKinds.h"

#include <TarfScenes.h>
#include <TestImages.h>

#include <CardScenes.h>

#include <Image/Cnn/Metaparams.h>

#include <filesystem>

namespace CardKindsTests {

namespace {

const TestSupport::CTestFolder& vocabularies()
{
	static const TestSupport::CTestFolder folder("IDCardsClassifierVocabularies");
	// Initialising a static runs the writing once per process, on first use; the comma operator
	// supplies the value. Should the writing throw, the static stays uninitialised and the next
	// call tries again.
	static const bool written = (RetrievalTests::WriteTarfVocabularies(folder), true);
	LOBJ_CHECK(written);
	return folder;
}

} // namespace

IDClassifierNetwork::CGeometry TinyGeometry()
{
	return {48, 32, 8};
}

CPatterns::CPatterns(bool withVocabularies, const IDClassifierNetwork::CGeometry& geometry,
                     int statedFeaturesSize)
    : CPatternsFolder("IDCardsClassifierPatterns")
{
	const LObj::CPtr<Image::Cnn::CNetworkStorage> network = IDClassifierNetwork::EmbeddingNetwork(geometry);
	if (statedFeaturesSize != 0) {
		const LObj::CPtr<Image::Cnn::CKeyValueMetaparams> metaparams = new Image::Cnn::CKeyValueMetaparams();
		// The stated size is independent of the geometry, so a test can make the network's
		// description contradict its real output.
		metaparams->SetValue(L"IDCardsClassifierFeaturesSize", LObj::UnicodeStr(statedFeaturesSize));
		network->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
	}
	Image::Cnn::WriteCnnModel(*network, Path("ImageIDClassifier.cnnmodel"));
	if (withVocabularies) {
		for (const char* name : {"clusters.sift.256.1.icp", "clusters.brisk.128.1.icp"}) {
			std::filesystem::copy_file(vocabularies().Root() / name, Root() / name);
		}
	}
}

cv::Mat Face(int design)
{
	return TestImages::CardFace(static_cast<uint64_t>(4000 + design));
}

LObj::CVector<LObj::CPoint, 4> WholeImage(const cv::Mat& image)
{
	const int right = image.cols - 1;
	const int bottom = image.rows - 1;
	// Clockwise from the top left, in pixel indices: a face 856 wide has its right corners at x =
	// 855.
	return {LObj::CPoint(0, 0), LObj::CPoint(right, 0), LObj::CPoint(right, bottom), LObj::CPoint(0, bottom)};
}

Image::CEtalon Etalon(const cv::Mat& bgr, bool forVerification)
{
	Image::CEtalon etalon;
	etalon.Image = TestImages::ColorImage(bgr);
	etalon.Quadrangle = WholeImage(bgr);
	etalon.IsForVerification = forVerification;
	return etalon;
}

} // namespace CardKindsTests
