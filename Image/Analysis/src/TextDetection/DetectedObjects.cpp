/*
 * Keeps a list of detected objects that can be converted, copied and stored as a whole. Null
 * entries are allowed, and converting or copying the list keeps their places.
 */
#include "DetectedObjects.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CDetectedObjects, L"Image.Analysis.DetectedObjects");

LObj::CPtr<IDetectedObjects> CreateDetectedObjects()
{
	LObj::CPtr<IDetectedObjects> objects =
	    LObj::CheckedCast<IDetectedObjects>(LObj::DoCreateObject(L"Image.Analysis.DetectedObjects"));
	LOBJ_CHECK(objects != nullptr);
	return objects;
}

void CDetectedObjects::ApplyConverter(const ICoordinatesConverter* converter, bool flag)
{
	// Objects are changed in place, so one listed twice is converted twice.
	for (const LObj::CPtr<IDetectedObject>& object : objects) {
		if (object != nullptr) {
			object->ApplyConverter(converter, flag);
		}
	}
}

LObj::CPtr<IDetectedObjects> CDetectedObjects::Duplicate() const
{
	LObj::CPtr<IDetectedObjects> copy = CreateDetectedObjects();
	for (const LObj::CPtr<IDetectedObject>& object : objects) {
		// A null entry is added as null so that indices in the copy match the source.
		copy->Add(object != nullptr ? object->Duplicate().Ptr() : nullptr);
	}
	return copy;
}

void CDetectedObjects::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(objects.Size());
		for (const LObj::CPtr<IDetectedObject>& object : objects) {
			archive.WriteObject(object.Ptr());
		}
		return;
	}
	// A null record is at least its empty class name's int32 length.
	const int count = archive.ReadCount(sizeof(int32_t));
	// The old entries go only after the count has been read, but before the new objects are; a
	// read that throws midway leaves a partly filled list.
	objects.DeleteAll();
	objects.SetBufferSize(LObj::ArchiveDetail::ReservedCount(archive, count));
	for (int i = 0; i < count; i++) {
		objects.Add(archive.ReadObjectOf<IDetectedObject>());
	}
}

} // namespace Image
