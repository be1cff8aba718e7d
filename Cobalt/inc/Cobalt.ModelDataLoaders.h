#pragma once
// Loaders of the model-data cache: each reads one object from an open data file.

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Object.h>

namespace Cobalt {

constexpr int ModelDataArchiveBufferSize = 4096;

// The object stored with its registered class name (created through the class registry).
template <class Archive> LObj::CPtr<LObj::IObject> CreatableObjectLoader(LObj::CBaseFile& file)
{
	Archive archive(&file, Archive::load, ModelDataArchiveBufferSize);
	return archive.ReadObject();
}

// A default-made T that reads itself.
template <class T, class Archive> LObj::CPtr<T> SerializedObjectLoader(LObj::CBaseFile& file)
{
	LObj::CPtr<T> object = new T();
	Archive archive(&file, Archive::load, ModelDataArchiveBufferSize);
	object->Serialize(archive);
	return object;
}

} // namespace Cobalt
