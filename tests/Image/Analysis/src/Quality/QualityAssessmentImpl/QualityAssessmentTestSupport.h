#pragma once
// For the tests of the quality assessment, the host tool's checks and the benchmark: quality
// estimators of fixed outputs (whatever the frame-quality features, the page estimator predicts one
// raw value and the block estimator gives one probability of class 0; block size 32, unsharp
// coefficient 50, black threshold 90, thresholds 0.8, 0.5, 0.2, so page qualities above 0.8 are
// SCV_Good) and a text page of 8 x 5 such blocks.

#include <QualityFeaturesEstimator.h>

#include <TestImages.h>

#include <KelpML/Classic/LinearModels.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <cmath>

namespace QualityTest {

constexpr int EstimatorBlockSize = 32;

// An estimator of the three features 4, 11 and 17 by the model.
inline LObj::CPtr<Image::CQualityFeaturesEstimator> Estimator(LObj::IObject* model)
{
	return new Image::CQualityFeaturesEstimator(model, {0.8f, 0.5f, 0.2f}, {4, 11, 17}, EstimatorBlockSize,
	                                            50, 90);
}

// A linear regression of zero weights: its prediction is the raw value.
inline LObj::CPtr<Image::CQualityFeaturesEstimator> PageEstimator(double raw)
{
	const LObj::CPtr<KelpML::CLinearRegressionModel> model(
	    new KelpML::CLinearRegressionModel(KelpML::CFloatVector(3, 0.f), raw));
	return Estimator(model.Ptr());
}

// A linear classifier of zero weights whose free term puts the probability of class 0, 1 / (1 + e^d),
// at the score (in (0, 1)).
inline LObj::CPtr<Image::CQualityFeaturesEstimator> BlockEstimator(double score)
{
	const LObj::CPtr<KelpML::CLinearBinaryModel> model(
	    new KelpML::CLinearBinaryModel(KelpML::CFloatVector(3, 0.f), std::log(1 / score - 1)));
	return Estimator(model.Ptr());
}

// Three lines of text on 8 x 5 blocks (the collector leaves a margin of one pixel), with a gray
// block in the bottom left corner and a bright one beside it, for glare.
constexpr int TextPageWidth = 8 * EstimatorBlockSize + 2;
constexpr int TextPageHeight = 5 * EstimatorBlockSize + 2;

inline cv::Mat TextPage()
{
	cv::Mat page = TestImages::TextPage(TextPageWidth, TextPageHeight,
	                                    {"HELLO WORLD", "MINIMUM", "HOLLOW LINE"}, 0.9, 3);
	TestImages::FillRect(page, LObj::CRect(1, 129, 129, 161), cv::Scalar(120));
	TestImages::FillRect(page, LObj::CRect(33, 129, 65, 161), cv::Scalar(250));
	return page;
}

// The object record as the patterns manager reads a model file.
inline void WriteObjectFile(const LObj::CUnicodeString& path, const LObj::IObject& object)
{
	LObj::CFile file(path, LObj::OF_CreateForWriting);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&object);
	archive.Close();
}

} // namespace QualityTest
