#pragma once
// Runs a fully convolutional image network over a large input tile by tile. Each tile holds a core
// and a margin of input around it at least as wide as what one output pixel of the network sees, so
// that the tile's output over its core is the whole run's output there; cores and margins are
// multiples of the network's size multiple, so that the strided and pooled layers keep the whole
// run's grid. The memory of a run grows with the tile, not with the page.

#include <Image/Cnn/Storage.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Object.h>

namespace Image {

struct CNetworkTiling
{
	// The largest side of a tile's core (rounded down to the multiple, at least one).
	int CoreSide = 1024;
	// The input kept around a core, where the image has it (rounded up to the multiple).
	int Margin = 128;
	// Tile origins and sides are multiples of this value; a tiled input's sides must be too.
	int Multiple = 32;
};

// The network's default output for the image set as its default input, by tiles unless the image
// fits one tile; a copy of the caller's own.
LObj::CPtr<KelpML::CDnnBlob> RunNetworkByTiles(Cnn::IStorage* network, const IImage* input,
                                               const CNetworkTiling& tiling);

} // namespace Image
