/*
 * Keeps descriptors and their image ids in two parallel arrays, where entry i of one belongs to
 * entry i of the other. Adding and loading both check the kind and size of each descriptor before
 * the arrays change, so code that reads a bunch can rely on uniform descriptors.
 */
#include "DescriptorsBunch.h"

#include "DescriptorsClustersPattern.h"

#include <LObj/Archive.h>

#include <utility>

namespace Image {

int CDescriptorsBunch::sizeOf(const IPointDescriptor& descriptor)
{
	return descriptor.IsBinaryDescriptor() ? descriptor.GetBinaryDescriptorBitSize()
	                                       : descriptor.GetDescriptorSize();
}

void CDescriptorsBunch::AddDescriptors(int imageId,
                                       const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& newDescriptors)
{
	LOBJ_CHECK(!newDescriptors.IsEmpty());
	for (const auto& descriptor : newDescriptors) {
		LOBJ_CHECK(descriptor != nullptr);
	}
	// An emptied bunch still holds its former kind and size, and they are overwritten here, so it
	// can be refilled with another kind.
	if (descriptors.IsEmpty()) {
		binary = newDescriptors[0]->IsBinaryDescriptor();
		descriptorsSize = sizeOf(*newDescriptors[0]);
	}
	// The whole batch is checked before the first one is added, so a mismatch in the middle cannot
	// leave half a batch in the arrays.
	for (const auto& descriptor : newDescriptors) {
		LOBJ_CHECK(descriptor->IsBinaryDescriptor() == binary);
		LOBJ_CHECK(sizeOf(*descriptor) == descriptorsSize);
	}
	for (const auto& descriptor : newDescriptors) {
		descriptors.Add(descriptor);
		imageIds.Add(imageId);
	}
}

void CDescriptorsBunch::DeleteAll()
{
	imageIds.DeleteAll();
	descriptors.DeleteAll();
}

void CDescriptorsBunch::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive.SerializeVersion(0);
		archive << binary << int32_t{descriptorsSize} << imageIds;
		archive.WriteCount(descriptors.Size());
		for (const auto& descriptor : descriptors) {
			StorePointDescriptor(archive, *descriptor);
		}
		return;
	}
	archive.SerializeVersion(0);
	bool loadedBinary = false;
	int32_t loadedSize = 0;
	LObj::CArray<int> loadedIds;
	archive >> loadedBinary >> loadedSize >> loadedIds;
	// The smallest descriptor archive: its kind byte and a count.
	const int count = archive.ReadCount(5);
	if (count < 1) {
		archive.ThrowBadArchive();
	}
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> loadedDescriptors;
	loadedDescriptors.SetBufferSize(count);
	for (int i = 0; i < count; i++) {
		LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
		descriptor->Serialize(archive);
		// The loaded values are compared with the header read above, not with the members, which
		// still describe the old content.
		if (descriptor->IsBinaryDescriptor() != loadedBinary || sizeOf(*descriptor) != loadedSize) {
			archive.ThrowBadArchive();
		}
		loadedDescriptors.Add(descriptor.Ptr());
	}
	if (loadedIds.Size() != count) {
		archive.ThrowBadArchive();
	}
	// Nothing below this point reads the archive, so the four members are replaced together.
	binary = loadedBinary;
	descriptorsSize = loadedSize;
	imageIds = std::move(loadedIds);
	descriptors = std::move(loadedDescriptors);
}

} // namespace Image
