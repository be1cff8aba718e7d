#pragma once
// Convolution layers that compute as the network library's convolution layer but keep their filter
// in a compact form in archives: quantised with 8- or 16-bit codes (exact) or as a sparse float
// matrix (filter values below 1e-6 in magnitude become 0). Their record: small version 0, the
// library's convolution part written without the filter, then the filter record of the form.

#include <KelpML/Dnn/Layers/ConvLayer.h>

namespace Image {

class CCnnConvCompressedLayer : public KelpML::CConvLayer
{
public:
	explicit CCnnConvCompressedLayer(KelpML::IMathEngine& engine) : CConvLayer(engine) {}
	// A layer on the default CPU engine with the sizes, filter, free terms, strides, paddings and
	// name of the layer (not its dilation or groups).
	explicit CCnnConvCompressedLayer(const KelpML::CConvLayer& layer);

	// A filter that the form cannot hold fails before anything is written, and the layer keeps it.
	void Serialize(LObj::CArchive& archive) override;

protected:
	virtual void StoreBlob(const KelpML::CDnnBlob* filter, LObj::CArchive& archive) = 0;
	virtual LObj::CPtr<KelpML::CDnnBlob> LoadBlob(LObj::CArchive& archive) = 0;
};

// T is unsigned char or unsigned short.
template <class T> class CCnnConvQuantizedLayer : public CCnnConvCompressedLayer
{
public:
	using CCnnConvCompressedLayer::CCnnConvCompressedLayer;

protected:
	void StoreBlob(const KelpML::CDnnBlob* filter, LObj::CArchive& archive) override;
	LObj::CPtr<KelpML::CDnnBlob> LoadBlob(LObj::CArchive& archive) override;
};

class CCnnConvSparseLayer : public CCnnConvCompressedLayer
{
public:
	using CCnnConvCompressedLayer::CCnnConvCompressedLayer;

protected:
	void StoreBlob(const KelpML::CDnnBlob* filter, LObj::CArchive& archive) override;
	LObj::CPtr<KelpML::CDnnBlob> LoadBlob(LObj::CArchive& archive) override;
};

} // namespace Image
