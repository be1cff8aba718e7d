#include "TextWordsBuilder.h"

#include <LObj/Errors.h>

namespace Image {

namespace {
void checkLetters(const CTextWordsBuilder::CLetters& letters)
{
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		LOBJ_CHECK(letter->HasSupplementaryData);
		LOBJ_CHECK(letter->Class == LC_Text || letter->Class == LC_PossiblyText);
	}
}
} // namespace

CTextWordsBuilder::CTextWordsBuilder(const CLetters& darkLetters, const CLetters& lightLetters,
                                     const IImage* image)
    : DarkLetters(darkLetters), LightLetters(lightLetters), SourceImage(image)
{
	checkLetters(DarkLetters);
	checkLetters(LightLetters);
}

void CTextWordsBuilder::beginRun(const CTextWordsBuilderParams& params)
{
	// A second run would meet letters that already had their one-letter fragments.
	LOBJ_CHECK(!hasRun);
	LOBJ_CHECK(!params.ImageRect.IsRectEmpty() && !params.SeedRect.IsRectEmpty());
	hasRun = true;
	ImageRect = params.ImageRect;
	SeedRect = params.SeedRect;
	VanishingPointModel = params.VanishingPointModel;
	IsCjkMode = params.IsCjkMode;
	OnlyHorizontalText = params.OnlyHorizontalText;
	TrustModelOfSmallDistortions = params.TrustModelOfSmallDistortions;
	Calculator = new CTextWordFragmentPropertiesCalculator(SourceImage.Ptr());
}

void CTextWordsBuilder::endRun()
{
	// The map's entries point to fragments that only the grids hold.
	OneLetterFragments.DeleteAll();
	DarkLettersGrid = nullptr;
	LightLettersGrid = nullptr;
}

} // namespace Image
