#pragma once
// The mobile image type classifier: a three-class text network on the main input and a central crop,
// and, only for text class 2, an eight-class type network on the main input. Both networks come from
// the patterns manager on every classification; the runners keep them until the next one, so one
// object classifies on one thread at a time.

#include <Image/ImageTypeClassifierMobile.h>

#include <CnnRunner.h>

#include <LObj/Matrix.h>
#include <LObj/Strings.h>

namespace Image::ImageType {

class CClassifierMobile : public IClassifierMobile
{
public:
	static const LObj::CUnicodeString TypeClassifierPatternFile;
	static const LObj::CUnicodeString TypeClassifierMnv3PatternFile;
	static const LObj::CUnicodeString HasTextClassifierPatternFile;
	static const LObj::CUnicodeString HasTextClassifierMnv3PatternFile;

	void SetTextClassesThresholds(const LObj::CVector<float, 3>& thresholds) override;
	void SetTypeClassesThresholds(const LObj::CVector<float, 8>& thresholds) override;
	void SetModelType(TClassifierModel model) override;
	CResultMobile Classify(const IImage* image) override;
	CResultMobile Classify(const IImage* main, const IImage* crop) override;

	// Low scores replaced: a type below its threshold by 8, a text class by 1.
	void postProcessResults(CResultMobile& result) const;

private:
	TClassifierModel model = CM_Default;
	Cnn::CImageRunner typeRunner;
	Cnn::CImageRunner textRunner;
	LObj::CVector<float, 8> typeThresholds;
	LObj::CVector<float, 3> textThresholds;

	static void checkPreprocessedInput(const IImage* main, const IImage* crop);
	void setModels();
	void classifyText(const IImage* main, const IImage* crop, CResultMobile& result);
	void classifyType(const IImage* main, CResultMobile& result);
};

} // namespace Image::ImageType
