#pragma once
// The detected-objects list ("Image.Analysis.DetectedObjects").

#include <Image/DetectedObjects.h>

namespace Image {

class CDetectedObjects : public IDetectedObjects
{
public:
	int Count() const override { return objects.Size(); }
	// An index outside 0..Count() - 1 is the internal error.
	IDetectedObject* Item(int index) override { return objects[index].Ptr(); }
	void Add(IDetectedObject* object) override { objects.Add(LObj::CPtr<IDetectedObject>(object)); }
	void DeleteAt(int index) override { objects.DeleteAt(index); }
	void ApplyConverter(const ICoordinatesConverter* converter, bool flag) override;
	LObj::CPtr<IDetectedObjects> Duplicate() const override;
	LObj::CArray<LObj::CPtr<IDetectedObject>>& AsArray() override { return objects; }
	const LObj::CArray<LObj::CPtr<IDetectedObject>>& AsArray() const override { return objects; }

	// A small version (0), an int32 count, then each entry as an object record (null allowed).
	// Loading releases the entries first; on a failure the entries read so far stay.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<LObj::CPtr<IDetectedObject>> objects;
};

} // namespace Image
