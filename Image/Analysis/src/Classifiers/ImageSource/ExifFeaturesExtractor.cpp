/*
 * Builds the feature vector for the EXIF step of the source classification and answers the
 * shortcut question whether the metadata alone names a digital still camera. Both start from the
 * metadata of the image, which may be absent. The reading of tags and the form of their values are
 * left to ExifTags, so that the functions at the end only pass raw pointers on.
 */
#include "ExifFeaturesExtractor.h"

#include <FloatVectors.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>

namespace Image::ExifFeaturesExtraction {

namespace {

LObj::CPtr<const IMetadata> metadataOf(const IImage* image)
{
	return image->GetImageInfo()->GetMetadata();
}

} // namespace

KelpML::CFloatVector Extract(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	// The encoders are loaded before the metadata is looked at, because their code lengths are
	// part of the vector even for an image without metadata.
	const LObj::CPtr<const KelpML::CBinaryEncoder> makeModelEncoder =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadEncoder(ECE_MakeModel);
	const LObj::CPtr<const KelpML::CBinaryEncoder> sceneTypeEncoder =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadEncoder(ECE_SceneType);
	const LObj::CPtr<const KelpML::CBinaryEncoder> fileSourceEncoder =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadEncoder(ECE_FileSource);
	const LObj::CPtr<const IMetadata> metadata = metadataOf(image);

	KelpML::CFloatVector flags(BinaryTagsCount);
	if (metadata != nullptr) {
		for (int index = 0; index < BinaryTagsCount; index++) {
			const int tag = binaryTags[index].Tag;
			// Only the presence of an entry counts, not its value, and either of the two paths is
			// enough.
			if (metadata->GetEntry(ExifTags::ExifEntryPath(tag)) != nullptr ||
			    metadata->GetEntry(ExifTags::MainEntryPath(tag)) != nullptr) {
				flags[index] = 1.f;
			}
		}
	}
	// This order fixes the layout and is independent of the loading order above. The file source
	// code starts right after the flags, at index 19; the scene type code follows it, and the make
	// code comes last.
	const KelpML::CFloatVector features =
	    KelpML::Concat({flags, fileSourceEncoder->Encode(getTagValue(metadata, ExifTags::FileSourceTag)),
	                    sceneTypeEncoder->Encode(getTagValue(metadata, ExifTags::SceneTypeTag)),
	                    makeModelEncoder->Encode(getTagValue(metadata, ExifTags::MakeTag))});
	LOBJ_CHECK(features.Size() == BinaryTagsCount + fileSourceEncoder->GetBitsCount() +
	                                  sceneTypeEncoder->GetBitsCount() + makeModelEncoder->GetBitsCount());
	return features;
}

bool IsCertainPhotoByExif(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	return ExifTags::NamesDigitalStillCamera(metadataOf(image).Ptr());
}

LObj::CUnicodeString getTagValue(const LObj::CPtr<const IMetadata>& metadata, int tag)
{
	return ExifTags::CategoricalValue(metadata.Ptr(), tag);
}

LObj::CUnicodeString getFormatedExifAsciiData(const LObj::CPtr<const IMetadataEntry>& entry)
{
	return ExifTags::AsciiValue(entry.Ptr());
}

LObj::CUnicodeString getFormatedExifUndefinedData(const LObj::CPtr<const IMetadataEntry>& entry)
{
	return ExifTags::UndefinedValue(entry.Ptr());
}

} // namespace Image::ExifFeaturesExtraction
