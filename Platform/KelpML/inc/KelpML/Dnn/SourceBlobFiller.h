#pragma once
// The base of the objects that fill a network input: created by name when a network file is read,
// then initialised from the file's settings for the input layer they serve.

#include <KelpML/Dnn/DnnSettingsReader.h>

#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace KelpML {

class IDnnSourceBlobFiller : public virtual LObj::IObject
{
public:
	virtual void Initialize(const CDnnSettingsReader& settings, const LObj::CUnicodeString& layerName) = 0;
};

} // namespace KelpML
