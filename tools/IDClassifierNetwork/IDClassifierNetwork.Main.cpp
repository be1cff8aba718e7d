// write-id-classifier-network [FILE]: writes the identity-card classifier's embedding network (default
// models/ImageIDClassifier.cnnmodel, relative to the working directory). It has no trained values:
// every run writes the same bytes.

#include "IDClassifierNetwork.h"

#include <LObj/Errors.h>
#include <LObj/Strings.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
	if (argc > 2) {
		std::fprintf(stderr, "usage: write-id-classifier-network [FILE]\n");
		return 2;
	}
	const char* path = argc == 2 ? argv[1] : "models/ImageIDClassifier.cnnmodel";
	try {
		const LObj::CPtr<Image::Cnn::CNetworkStorage> network = IDClassifierNetwork::EmbeddingNetwork();
		Image::Cnn::WriteCnnModel(*network, LObj::UnicodeFromUtf8(path));
	} catch (const std::exception& error) {
		std::fprintf(stderr, "write-id-classifier-network: %s\n", error.what());
		return 1;
	}
	std::printf("%s: %d features\n", path, IDClassifierNetwork::CGeometry().FeaturesSize());
	return 0;
}
