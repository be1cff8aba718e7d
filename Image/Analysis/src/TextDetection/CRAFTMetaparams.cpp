/*
 * Saves and loads the network's size parameters and fetches a copy of them from a network storage.
 */
#include "CRAFTMetaparams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CCRAFTMetaparams, L"Image.Analysis.FindText.CRAFTMetaparams");

void CCRAFTMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << DefaultShorterSide << SizeAlignment << MapScale;
		return;
	}
	int32_t defaultShorterSide = 0;
	int32_t sizeAlignment = 0;
	int32_t mapScale = 0;
	// Reading into locals means that an exception here leaves all three fields as they were.
	archive >> defaultShorterSide >> sizeAlignment >> mapScale;
	DefaultShorterSide = defaultShorterSide;
	SizeAlignment = sizeAlignment;
	MapScale = mapScale;
}

CCRAFTMetaparams GetMetaparams(const Cnn::IStorage* storage)
{
	LOBJ_CHECK(storage != nullptr);
	const auto* metaparams = dynamic_cast<const CCRAFTMetaparams*>(storage->GetMetaparamsObject());
	// The cast gives null both for an absent object and for one of another type.
	LOBJ_CHECK(metaparams != nullptr);
	return *metaparams;
}

} // namespace Image
