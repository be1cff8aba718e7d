#pragma once
// What the CRAFT network file carries about its input and output sizes
// ("Image.Analysis.FindText.CRAFTMetaparams").

#include <Image/Cnn/Storage.h>

#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class CCRAFTMetaparams : public virtual LObj::IObject
{
public:
	// The length of the shorter image side when the text size is unknown.
	int32_t DefaultShorterSide = 1024;
	// Every input side is a multiple of this; an image with a shorter side is not processed.
	int32_t SizeAlignment = 16;
	// Network input size over the size of its output maps.
	int32_t MapScale = 2;

	// Version 0, then the three values as int32; a refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

// A copy of the network's metaparameters; a null storage, or one without CRAFT metaparameters, is
// the internal error.
CCRAFTMetaparams GetMetaparams(const Cnn::IStorage* storage);

} // namespace Image
