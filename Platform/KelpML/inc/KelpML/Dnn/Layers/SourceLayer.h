#pragma once
// A network input: its output is the blob the caller sets.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CSourceLayer : public CBaseLayer
{
public:
	explicit CSourceLayer(IMathEngine& engine, const char* name = "CSourceLayer");

	// The blob of the next runs (a reference, not a copy); it must be on the layer's engine.
	void SetBlob(const LObj::CPtr<CDnnBlob>& blob);
	const LObj::CPtr<CDnnBlob>& GetBlob() const { return blob; }

protected:
	void Reshape() override;
	void RunOnce() override {}

private:
	LObj::CPtr<CDnnBlob> blob;
};

} // namespace KelpML
