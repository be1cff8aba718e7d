#pragma once
// What the identity-card classifier's tests share: card designs (faces of the test cards) and their
// samples, and patterns folders holding a small embedding network of the shipped kind and, when asked,
// TARF vocabularies made once per run from the TARF index tests' scenes.

#include <IDClassifierNetwork.h>

#include <PatternsFolder.h>

#include <Image/IdentityDocumentsClassifier.h>

#include <opencv2/core.hpp>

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

} // namespace CardKindsTests
