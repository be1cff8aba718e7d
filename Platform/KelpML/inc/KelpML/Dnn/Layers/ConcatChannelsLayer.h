#pragma once
// Concatenation by channels: the inputs agree in every dimension but channels; the output holds,
// per pixel, the channels of input 0, then of input 1, and so on.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CConcatChannelsLayer : public CBaseLayer
{
public:
	explicit CConcatChannelsLayer(IMathEngine& engine, const char* name = "CConcatChannelsLayer");

protected:
	void Reshape() override;
	void RunOnce() override;
};

} // namespace KelpML
