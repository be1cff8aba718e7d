#pragma once
// The descriptors of one group, each with the id of the image it came from, all of one kind and size
// (taken from the first descriptor added to an empty bunch).

#include <Image/PointDescriptor.h>
#include <LObj/Array.h>

namespace LObj {
class CArchive;
}

namespace Image {

class CDescriptorsBunch
{
public:
	bool IsEmpty() const { return descriptors.IsEmpty(); }
	bool IsBinary() const { return binary; }
	// Bits of a binary descriptor, values of a float one.
	int GetDescriptorsSize() const { return descriptorsSize; }
	int Count() const { return descriptors.Size(); }
	const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& GetAllDescriptors() const { return descriptors; }
	const IPointDescriptor* GetDescriptor(int index) const { return descriptors[index].Ptr(); }
	int GetImageId(int index) const { return imageIds[index]; }

	// Not empty; every descriptor of the bunch's kind and size (internal errors).
	void AddDescriptors(int imageId, const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& newDescriptors);
	void DeleteAll();

	// Version 0: the binary flag, the size, the image ids (int32 count, ids), the descriptors (int32
	// count, each in its own archive form). Loading refuses a bunch without descriptors, descriptors
	// of another kind or size and a count of ids other than that of the descriptors (ERR_BAD_ARCHIVE),
	// and leaves the bunch as it was on any failure.
	void Serialize(LObj::CArchive& archive);

private:
	bool binary = false;
	int descriptorsSize = 0;
	LObj::CArray<int> imageIds;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;

	static int sizeOf(const IPointDescriptor& descriptor);
};

} // namespace Image
