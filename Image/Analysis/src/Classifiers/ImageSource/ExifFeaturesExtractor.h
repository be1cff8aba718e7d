#pragma once
// The EXIF features of an image for the EXIF step of the image source classifier: 19 presence flags
// of camera-typical tags, then the binary codes of three categorical values (file source, scene type,
// camera make and model) made by the encoders of the patterns manager. Stateless: the encoders are
// fetched on every call. The tags and the forms of the values are those of Image/ExifTags.h.

#include <Image/ExifTags.h>
#include <Image/Image.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::ExifFeaturesExtraction {

// The flagged tags (the row index is the feature index) and the categorical ones, in the order of
// their codes, which is that of the encoders (Image::TExifClassifierfEncoder).
inline constexpr const auto& binaryTags = ExifTags::FlaggedTags;
inline constexpr int BinaryTagsCount = static_cast<int>(std::size(binaryTags));
inline constexpr const auto& categoricalTags = ExifTags::CategoricalTags;

// The flags, then the three codes. Without metadata every element is 0. A null image is the
// internal error; an encoder that cannot be loaded raises the patterns manager's error.
KelpML::CFloatVector Extract(const IImage* image);
// The FileSource value names a digital still camera ("3").
bool IsCertainPhotoByExif(const IImage* image);

LObj::CUnicodeString getTagValue(const LObj::CPtr<const IMetadata>& metadata, int tag);
LObj::CUnicodeString getFormatedExifAsciiData(const LObj::CPtr<const IMetadataEntry>& entry);
LObj::CUnicodeString getFormatedExifUndefinedData(const LObj::CPtr<const IMetadataEntry>& entry);

} // namespace Image::ExifFeaturesExtraction
