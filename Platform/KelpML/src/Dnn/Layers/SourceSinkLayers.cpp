/*
 * Brings a caller's blob into the network and ends a path in a layer with one input. The source
 * passes on the blob itself and not a copy, so setting a different blob requires a new Reshape.
 */
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

namespace KelpML {

CSourceLayer::CSourceLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

void CSourceLayer::SetBlob(const LObj::CPtr<CDnnBlob>& newBlob)
{
	LOBJ_CHECK(newBlob == nullptr || &newBlob->GetMathEngine() == &MathEngine());
	if (newBlob != blob) {
		blob = newBlob;
		ForceReshape();
	}
}

void CSourceLayer::Reshape()
{
	CheckInputCount(0);
	CheckShape(blob != nullptr, L"the input blob is not set");
	outputDescs[0] = blob->GetDesc();
	outputBlobs[0] = blob;
}

CSinkLayer::CSinkLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

void CSinkLayer::Reshape()
{
	CheckInputCount(1);
}

} // namespace KelpML
