#pragma once
// The passport post-classifier and its result.

#include <Image/Cnn/Metaparams.h>
#include <Image/Cnn/Storage.h>
#include <Image/PassportHypothesisClassifier.h>

namespace Image {

class CPassportHypothesisClassificationResult : public IPassportHypothesisClassificationResult
{
public:
	CPassportHypothesisClassificationResult(int type, LObj::CPtr<IImage> image,
	                                        LObj::CPtr<ICompoundCoordinatesConverter> converter)
	    : type(type), image(std::move(image)), converter(std::move(converter))
	{
	}
	int GetHypothsisType() const override { return type; }
	LObj::CPtr<IImage> GetPassportImage() const override { return image; }
	LObj::CPtr<ICompoundCoordinatesConverter> GetConverter() const override { return converter; }

private:
	const int type;
	const LObj::CPtr<IImage> image;
	const LObj::CPtr<ICompoundCoordinatesConverter> converter;
};

// Loads "Image.PassportCrop.PostClassifier.cnnmodel" on every call: three scores of one image, and the
// margin fraction under the key-value metaparameter "Offset".
class CPassportHypothesisClassifier : public IPassportHypothesisClassifier
{
public:
	LObj::CPtr<IPassportHypothesisClassificationResult>
	Classify(const IImage* image, const IPassportCropHypothesis* hypothesis) const override;

protected:
	// Both pages side by side inside the margin, or null when the two-page cut declines them.
	LObj::CPtr<IImage> prepareImage(const IImage* image, const IPassportCropHypothesis* hypothesis,
	                                const Cnn::IKeyValueMetaparams* metaparams,
	                                ICompoundCoordinatesConverter* converter) const;
	// 2 when s2 is strictly the largest score, else 1 when s0 <= 0.001, else 0.
	int runClassifier(const IImage* image, Cnn::IStorage* network) const;
	// The prepared image without the margin m = round((w + h) f / 2), from (m, m) to
	// (max(w - m, m), max(h - m, m)).
	LObj::CPtr<IImage> createPassportImage(const IImage* image, const Cnn::IKeyValueMetaparams* metaparams,
	                                       ICompoundCoordinatesConverter* converter) const;
};

} // namespace Image
