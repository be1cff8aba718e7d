#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailsCreateParamsArchive.h"

#include <Image/ImageServices.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdint>

namespace Image {

LOBJ_REGISTER_CLASS(CThumbnailImageClassifierPattern, L"Image.ThumbnailImageClassifierPattern");

namespace {

LObj::CPtr<IImageServices> imageServices()
{
	LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	return services;
}

// Thumbnails are small: a box or a resolution beyond these asks for thumbnails larger than their
// pages, which no image a stretch makes may hold.
constexpr int MaxThumbnailSide = 4096;
constexpr int MaxThumbnailResolution = 1200;

bool isValid(const CThumbnailsCreateParams& params)
{
	return params.Mode >= 0 && params.Mode <= 1 && params.ThumbnailSize.cx >= 10 &&
	       params.ThumbnailSize.cy >= 10 && params.ThumbnailSize.cx <= MaxThumbnailSide &&
	       params.ThumbnailSize.cy <= MaxThumbnailSide && params.Resolution >= 3 &&
	       params.Resolution <= MaxThumbnailResolution;
}

} // namespace

void CThumbnailImage::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		Store(archive);
		return;
	}
	// Thumbnails never change once made: only a new, empty one reads itself.
	LOBJ_CHECK(image == nullptr && regionOfSignal == nullptr);
	archive.SerializeVersion(1);
	const LObj::CPtr<IImageServices> services = imageServices();
	LObj::CPtr<const IImage> readImage(services->ReadImage(archive).Ptr());
	LObj::CPtr<const IRegion> readRegion(services->ReadRegion(archive).Ptr());
	// The processor takes thumbnails as gray images of one resolution with their regions within them.
	if (readImage == nullptr || readImage->GetFormat() != IF_Gray || readRegion == nullptr) {
		archive.ThrowBadArchive();
	}
	const IImageInfo* info = readImage->GetImageInfo();
	if (info->GetHorizontalResolution() != info->GetVerticalResolution() ||
	    !readRegion->LiesInRect(LObj::CRect(0, 0, info->GetWidth(), info->GetHeight()))) {
		archive.ThrowBadArchive();
	}
	image = std::move(readImage);
	regionOfSignal = std::move(readRegion);
}

void CThumbnailImage::Store(LObj::CArchive& archive) const
{
	LOBJ_CHECK(archive.IsStoring() && image != nullptr && regionOfSignal != nullptr);
	archive.SerializeVersion(1);
	const LObj::CPtr<IImageServices> services = imageServices();
	services->WriteImage(archive, image.Ptr(), 1);
	services->WriteRegion(archive, regionOfSignal.Ptr());
}

void CThumbnailImageClassifierSingleClassPattern::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive << int32_t{classId};
		archive.WriteCount(thumbnails.Size());
		for (const LObj::CPtr<const CThumbnailImage>& thumbnail : thumbnails) {
			LOBJ_CHECK(thumbnail != nullptr);
			thumbnail->Store(archive);
		}
		return;
	}
	int32_t readId = 0;
	archive >> readId;
	// A thumbnail record takes at least its version byte.
	const int count = archive.ReadCount(1);
	LObj::CArray<LObj::CPtr<const CThumbnailImage>> readThumbnails;
	readThumbnails.SetBufferSize(count);
	for (int i = 0; i < count; i++) {
		LObj::CPtr<CThumbnailImage> thumbnail(new CThumbnailImage());
		thumbnail->Serialize(archive);
		readThumbnails.Add(LObj::CPtr<const CThumbnailImage>(thumbnail.Ptr()));
	}
	classId = readId;
	readThumbnails.MoveTo(thumbnails);
}

void CThumbnailImageClassifierPattern::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		WriteThumbnailsCreateParams(archive, params);
		// A pattern with parameters no processor accepts cannot be written.
		if (!isValid(params)) {
			archive.ThrowBadArchive();
		}
		classes.Serialize(archive);
		return;
	}
	const CThumbnailsCreateParams readParams = ReadThumbnailsCreateParams(archive);
	if (!isValid(readParams)) {
		archive.ThrowBadArchive();
	}
	CClassPatterns readClasses;
	readClasses.Serialize(archive);
	// Skipped indices leave empty entries: every class must be there.
	for (int i = 0; i < readClasses.Size(); i++) {
		if (readClasses[i] == nullptr) {
			archive.ThrowBadArchive();
		}
	}
	params = readParams;
	readClasses.MoveTo(classes);
}

} // namespace Image
