#pragma once
// The hypotheses of the find-text generators: one detected text area each, a fragment, with its
// quadrangle on the cropped page and on the original image. Those of the classified generator also
// carry the detector's class probabilities of the area as their additional features.

#include <FieldHypotheses.h>

#include <LObj/Array.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader {

inline constexpr const wchar_t* FindTextGeneratorName = L"Image.Analysis.IDReader.FindTextGenerator";
inline constexpr const wchar_t* FindTextClassifiedGeneratorName =
    L"Image.Analysis.IDReader.FindTextClassifiedGenerator";

class CFindTextHypothesis : public IFieldHypothesis
{
public:
	CFindTextHypothesis(const LObj::CVector<CFPoint, 4>& quadrangleOnOriginal,
	                    const LObj::CVector<CFPoint, 4>& quadrangleOnPage, int pageIndex);

	int GetPageIndex() const override { return pageIndex; }
	CFPoint GetCornerOnPage(TQuadrangleCorner corner) const override;
	LObj::CVector<CFPoint, 4> GetQuadrangleOnPage() const override { return quadrangleOnPage; }
	CFPoint GetCornerOnOriginal(TQuadrangleCorner corner) const override;
	LObj::CVector<CFPoint, 4> GetQuadrangleOnOriginal() const override { return quadrangleOnOriginal; }
	// The location fit; the field must be given.
	CHypothesisQuality EstimateQuality(const CFieldModel* field, const CContext* context) const override;
	bool IsFragment() const override { return true; }
	bool IsLine() const override { return false; }
	// FindTextGeneratorName.
	LObj::CUnicodeString GetGeneratorClassName() const override;
	bool HasAdditionalFeatures() const override { return false; }
	int GetAdditionalFeaturesCount() const override { return 0; }
	// It has none: the internal error.
	float GetAdditionalFeature(int index) const override;

private:
	LObj::CVector<CFPoint, 4> quadrangleOnOriginal;
	LObj::CVector<CFPoint, 4> quadrangleOnPage;
	int pageIndex;
};

class CFindTextClassifiedHypothesis : public CFindTextHypothesis
{
public:
	// The probabilities, one per class of the detector's network, must not be empty.
	CFindTextClassifiedHypothesis(const LObj::CVector<CFPoint, 4>& quadrangleOnOriginal,
	                              const LObj::CVector<CFPoint, 4>& quadrangleOnPage, int pageIndex,
	                              const LObj::CArray<float>& probabilities);

	// FindTextClassifiedGeneratorName.
	LObj::CUnicodeString GetGeneratorClassName() const override;
	bool HasAdditionalFeatures() const override { return true; }
	int GetAdditionalFeaturesCount() const override { return probabilities.Size(); }
	// Probability `index` of [0, GetAdditionalFeaturesCount()).
	float GetAdditionalFeature(int index) const override;

private:
	LObj::CArray<float> probabilities;
};

} // namespace Image::IDReader
