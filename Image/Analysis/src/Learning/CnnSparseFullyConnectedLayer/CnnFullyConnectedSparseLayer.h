#pragma once
// A fully connected layer whose weights are a sparse float matrix: one row per output neuron and
// one column per input element, as the dense layer's weight blob is laid out. Made from a trained
// dense layer, it runs forward only; the class registry creates it by name when a network archive
// names it.

#include <SparseMatrix.h>

#include <KelpML/Dnn/BaseLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>

namespace Image {

class CCnnFullyConnectedSparseLayer : public KelpML::CBaseLayer
{
public:
	// Without weights, to be read by Serialize.
	CCnnFullyConnectedSparseLayer();
	// The dense layer's weights with the values below 1e-6 in magnitude dropped, and its free terms
	// (zeros when it has none). An all-zero weight blob is the internal error.
	explicit CCnnFullyConnectedSparseLayer(const KelpML::CFullyConnectedLayer& layer);

	LObj::CPtr<const CSparseFloatMatrix> GetWeights() const { return weights; }
	LObj::CPtr<const KelpML::CDnnBlob> GetFreeTerms() const { return freeTerms; }

	// Version 0, the weight matrix as an object record, the free terms in the blob form. The base
	// part (name, links) is the network's.
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	LObj::CPtr<CSparseFloatMatrix> weights;
	LObj::CPtr<KelpML::CDnnBlob> freeTerms;
};

} // namespace Image
