#pragma once
// A field hypothesis of the tests' own: a quadrangle on a page (0 unless given) and its kind flags.

#include <FieldHypotheses.h>

#include <LObj/Errors.h>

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

	int GetPageIndex() const override { return page; }
	CFPoint GetCornerOnPage(Image::TQuadrangleCorner corner) const override { return quadrangle[corner]; }
	LObj::CVector<CFPoint, 4> GetQuadrangleOnPage() const override { return quadrangle; }
	CFPoint GetCornerOnOriginal(Image::TQuadrangleCorner corner) const override { return quadrangle[corner]; }
	LObj::CVector<CFPoint, 4> GetQuadrangleOnOriginal() const override { return quadrangle; }
	Image::IDReader::CHypothesisQuality EstimateQuality(const Image::IDReader::CFieldModel*,
	                                                    const Image::IDReader::CContext*) const override
	{
		return {};
	}
	bool IsFragment() const override { return isFragment; }
	bool IsLine() const override { return isLine; }
	LObj::CUnicodeString GetGeneratorClassName() const override { return L"Test.IDReader.Generator"; }
	bool HasAdditionalFeatures() const override { return false; }
	int GetAdditionalFeaturesCount() const override { return 0; }
	float GetAdditionalFeature(int) const override
	{
		LOBJ_CHECK(false);
		return 0;
	}

private:
	bool isFragment;
	bool isLine;
	int page = 0;
	LObj::CVector<CFPoint, 4> quadrangle{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
};

} // namespace IDReaderTests
