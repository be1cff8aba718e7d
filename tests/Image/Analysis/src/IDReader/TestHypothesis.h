#pragma once
// A field hypothesis of the tests' own: a quadrangle on a page (0 unless given), its kind flags and,
// where a test sets them, the qualities it reports per field and additional features.

#include <FieldHypotheses.h>

#include <LObj/Errors.h>

#include <map>
#include <utility>
#include <vector>

namespace IDReaderTests {

class CTestHypothesis : public Image::IDReader::IFieldHypothesis
{
public:
	explicit CTestHypothesis(bool isFragment = true, bool isLine = false)
	    : isFragment(isFragment), isLine(isLine)
	{
	}
	// On the given page, with that quadrangle.
	explicit CTestHypothesis(const LObj::CVector<CFPoint, 4>& quadrangle, int page = 0,
	                         bool isFragment = true)
	    : isFragment(isFragment), isLine(false), page(page), quadrangle(quadrangle)
	{
	}

	// On page `onPage` (-1 for none) with these corners.
	CTestHypothesis& OnPage(int onPage, const LObj::CVector<CFPoint, 4>& corners)
	{
		page = onPage;
		quadrangle = corners;
		return *this;
	}
	// What EstimateQuality reports for the field (zeros for fields without one).
	CTestHypothesis& WithQuality(const Image::IDReader::CFieldModel* field,
	                             const Image::IDReader::CHypothesisQuality& quality)
	{
		qualities[field] = quality;
		return *this;
	}
	CTestHypothesis& WithFeatures(std::vector<float> features)
	{
		hasFeatures = true;
		additionalFeatures = std::move(features);
		return *this;
	}

	int GetPageIndex() const override { return page; }
	CFPoint GetCornerOnPage(Image::TQuadrangleCorner corner) const override { return quadrangle[corner]; }
	LObj::CVector<CFPoint, 4> GetQuadrangleOnPage() const override { return quadrangle; }
	CFPoint GetCornerOnOriginal(Image::TQuadrangleCorner corner) const override { return quadrangle[corner]; }
	LObj::CVector<CFPoint, 4> GetQuadrangleOnOriginal() const override { return quadrangle; }
	Image::IDReader::CHypothesisQuality EstimateQuality(const Image::IDReader::CFieldModel* field,
	                                                    const Image::IDReader::CContext*) const override
	{
		const auto found = qualities.find(field);
		return found == qualities.end() ? Image::IDReader::CHypothesisQuality{} : found->second;
	}
	bool IsFragment() const override { return isFragment; }
	bool IsLine() const override { return isLine; }
	LObj::CUnicodeString GetGeneratorClassName() const override { return L"Test.IDReader.Generator"; }
	bool HasAdditionalFeatures() const override { return hasFeatures; }
	int GetAdditionalFeaturesCount() const override { return static_cast<int>(additionalFeatures.size()); }
	float GetAdditionalFeature(int index) const override
	{
		LOBJ_CHECK(index >= 0 && index < GetAdditionalFeaturesCount());
		return additionalFeatures[index];
	}

private:
	// Set corner by corner: GCC 12 under the thread sanitizer takes a copy from a constant list here
	// for a read of uninitialised bytes (-Wmaybe-uninitialized).
	static LObj::CVector<CFPoint, 4> defaultQuadrangle()
	{
		LObj::CVector<CFPoint, 4> corners;
		corners[1] = CFPoint(10, 0);
		corners[2] = CFPoint(10, 5);
		corners[3] = CFPoint(0, 5);
		return corners;
	}

	bool isFragment;
	bool isLine;
	int page = 0;
	LObj::CVector<CFPoint, 4> quadrangle = defaultQuadrangle();
	std::map<const Image::IDReader::CFieldModel*, Image::IDReader::CHypothesisQuality> qualities;
	bool hasFeatures = false;
	std::vector<float> additionalFeatures;
};

} // namespace IDReaderTests
