#pragma once
// The logo pattern ("Image.Analysis.LogoPattern").

#include <Image/Logos.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

class CLogoPattern : public ILogoPattern
{
public:
	CLogoPattern() = default;

	TLogoPatternType GetPatternType() const override { return patternType; }
	void SetPatternType(TLogoPatternType type) override { patternType = type; }
	const LObj::CArray<CDescribedPoint>& GetPatternPoints() const override { return patternPoints; }
	void SetPatternPoints(const LObj::CArray<CDescribedPoint>& points) override;
	LObj::CUnicodeString GetLogoId() const override { return logoId; }
	void SetLogoId(const LObj::CUnicodeString& id) override;
	void SetPatternImage(const IImage* image) override;
	LObj::CPtr<const IImage> GetPatternImage() const override { return patternImage; }

	// Version 0: the type as a small value, the int32 point count and the described points, the
	// id, then the image in the image services' lossless form. Only a usable pattern is stored, and
	// only a usable pattern replaces this one when loading: a damaged archive leaves it as it was.
	void Serialize(LObj::CArchive& archive) override;

private:
	TLogoPatternType patternType = LPT_BRISK;
	LObj::CArray<CDescribedPoint> patternPoints;
	LObj::CUnicodeString logoId;
	LObj::CPtr<const IImage> patternImage;

	void store(LObj::CArchive& archive) const;
	void load(LObj::CArchive& archive);
};

} // namespace Image
