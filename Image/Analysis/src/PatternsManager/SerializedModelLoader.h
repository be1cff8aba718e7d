#pragma once
// The model-data loader of classifier models: the model record of the neural-network library (its
// registered name, then its data), read from an archive over the data file.

#include <Cobalt.ModelDataLoaders.h>

#include <KelpML/Classic/ModelRegistry.h>

namespace Image {

template <class Model, class Archive>
void SerializedModelLoader(LObj::CBaseFile& file, LObj::CPtr<Model>& model)
{
	Archive archive(&file, Archive::load, Cobalt::ModelDataArchiveBufferSize);
	LObj::CPtr<KelpML::IModel> read;
	KelpML::SerializeModel(archive, read);
	model = LObj::CheckedCast<Model>(read);
	LOBJ_CHECK(model != nullptr || read == nullptr);
}

} // namespace Image
