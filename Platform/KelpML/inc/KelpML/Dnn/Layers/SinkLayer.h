#pragma once
// A network output: it keeps a reference to the blob of its one input after each run.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CSinkLayer : public CBaseLayer
{
public:
	explicit CSinkLayer(IMathEngine& engine, const char* name = "CSinkLayer");

	int GetOutputCount() const override { return 0; }
	// The blob of the last run, or null before the first run and after a total clean-up.
	LObj::CPtr<CDnnBlob> GetBlob() const { return inputBlobs.IsEmpty() ? nullptr : inputBlobs[0]; }

protected:
	void Reshape() override;
	void RunOnce() override {}
};

} // namespace KelpML
