#pragma once
// The identity-card classifier's embedding network ("ImageIDClassifier.cnnmodel"), fixed layers and
// no training: the image is resized to a small gray input, filtered by gradients of two orientations
// at two scales (each sign a channel of its own, rectified), and each channel and the gray levels
// are averaged over a coarse grid of cells. The embedding is the grid's values, channels last.

#include <Image/Cnn/NetworkStorage.h>

namespace IDClassifierNetwork {

struct CGeometry
{
	// The gray input the image is resized to.
	int Width = 96;
	int Height = 64;
	// The side of a grid cell, which must divide both.
	int Cell = 8;

	// Eight gradient channels and the gray level per cell.
	int FeaturesSize() const { return (Width / Cell) * (Height / Cell) * 9; }
};

// The network with its image filler and its metaparameter "IDCardsClassifierFeaturesSize".
LObj::CPtr<Image::Cnn::CNetworkStorage> EmbeddingNetwork(const CGeometry& geometry = CGeometry());

} // namespace IDClassifierNetwork
