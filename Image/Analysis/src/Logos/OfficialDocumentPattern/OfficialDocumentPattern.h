#pragma once
// The etalon of an official document ("Image.OfficialDocumentPattern"): the reduced reference page's
// size and its SIFT points with their descriptors.
//
// Archive (no version of its own): int32 width, int32 height, the type as a small value, the int32
// point count, then per point the doubles X, Y, Size, Angle, the int32 Octave, the double Score, the
// int32 Id and the descriptor's own versioned record.

#include <Image/OfficialDocuments.h>

namespace Image {

class COfficialDocumentPatternImpl : public IOfficialDocumentPattern
{
public:
	explicit COfficialDocumentPatternImpl(TOfficialDocumentPatternType type = ODPT_Sift, int width = 0,
	                                      int height = 0);

	const LObj::CArray<CDescribedPoint>& GetDocumentDescription() const override { return description; }
	TOfficialDocumentPatternType GetEtalonType() const override { return type; }
	LObj::CSize GetEtalonSize() const override { return LObj::CSize(width, height); }
	LObj::CRect GetEtalonRect() const override { return LObj::CRect(0, 0, width, height); }

	// The description becomes a copy of the points (their descriptors are shared).
	void SetDocumentDescription(const LObj::CArray<CDescribedPoint>& points) { description = points; }

	// Loading replaces the whole pattern, or leaves it as it was when the archive is bad: a negative
	// size, a descriptor of another version than 0, and descriptors of different kinds or lengths
	// are ERR_BAD_ARCHIVE.
	void Serialize(LObj::CArchive& archive) override;

private:
	TOfficialDocumentPatternType type;
	int width;
	int height;
	LObj::CArray<CDescribedPoint> description;

	void store(LObj::CArchive& archive) const;
	void load(LObj::CArchive& archive);
};

} // namespace Image
