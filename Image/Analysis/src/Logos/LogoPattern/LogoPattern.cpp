/*
 * Holds a finished logo pattern and moves it to and from an archive. The setters refuse empty
 * values, storing checks the same conditions again because a new object starts without them, and
 * loading treats their absence as a damaged archive.
 */
#include "LogoPattern.h"

#include <Image/ImageServices.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CLogoPattern, L"Image.Analysis.LogoPattern");

namespace {

// The fewest bytes a described point takes in an archive: two versions, the point's fields and the
// shortest descriptor record (its version, kind and one count).
constexpr int MinStoredPointSize = 2 + 16 + 8 + 8 + 4 + 8 + 4 + 6;

LObj::CPtr<IImageServices> imageServices()
{
	LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	return services;
}

} // namespace

void CLogoPattern::SetPatternPoints(const LObj::CArray<CDescribedPoint>& points)
{
	LOBJ_CHECK(!points.IsEmpty());
	patternPoints = points;
}

void CLogoPattern::SetLogoId(const LObj::CUnicodeString& id)
{
	LOBJ_CHECK(!id.IsEmpty());
	logoId = id;
}

// The pattern shares the caller's image through a counted pointer and does not copy its pixels.
void CLogoPattern::SetPatternImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	patternImage = LObj::CPtr<const IImage>(image);
}

void CLogoPattern::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		store(archive);
	} else {
		load(archive);
	}
}

// The order of the writes is the format: load reads the same fields in the same order, so a change
// here needs the same change there.
void CLogoPattern::store(LObj::CArchive& archive) const
{
	archive.SerializeVersion(0);
	archive.WriteSmallValue(patternType);
	LOBJ_CHECK(!patternPoints.IsEmpty());
	LOBJ_CHECK(!logoId.IsEmpty());
	LOBJ_CHECK(patternImage != nullptr);
	archive.WriteCount(patternPoints.Size());
	for (const CDescribedPoint& point : patternPoints) {
		archive << point;
	}
	archive << logoId;
	imageServices()->WriteImage(archive, patternImage.Ptr(), 1);
}

void CLogoPattern::load(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	const auto type = static_cast<TLogoPatternType>(archive.ReadSmallValue());
	// The minimum adds up to 56 bytes a point and has to follow any change in the stored form of a
	// described point.
	const int count = archive.ReadCount(MinStoredPointSize);
	// Everything is read into locals first, so an exception part of the way through leaves the
	// members untouched.
	LObj::CArray<CDescribedPoint> points;
	points.SetSize(count);
	for (CDescribedPoint& point : points) {
		archive >> point;
	}
	LObj::CUnicodeString id;
	archive >> id;
	LObj::CPtr<const IImage> image(imageServices()->ReadImage(archive).Ptr());
	if (points.IsEmpty() || id.IsEmpty() || image == nullptr) {
		archive.ThrowBadArchive();
	}
	// From here on the archive is no longer read, and the four members change together.
	patternType = type;
	patternPoints = std::move(points);
	logoId = std::move(id);
	patternImage = std::move(image);
}

} // namespace Image
