#pragma once
// Layer classes by registered name, for network archives: a layer is written under the name of its
// class and read back by creating the class of that name on the network's engine.

#include <KelpML/Dnn/BaseLayer.h>

#include <typeinfo>

namespace KelpML {

using TCreateLayerFunction = LObj::CPtr<CBaseLayer> (*)(IMathEngine& engine);

// Registers a layer class under `name`, and under `secondName` too when that is not null (an older
// name that archives may carry). A name or class registered twice is the internal error.
void RegisterLayerClass(const char* name, const char* secondName, const std::type_info& type,
                        TCreateLayerFunction creator);
void UnregisterLayerClass(const std::type_info& type);

// A new layer of the class registered under the name, or null for an unknown name.
LObj::CPtr<CBaseLayer> CreateLayer(const char* name, IMathEngine& engine);
// The registered name of the layer's class, or null.
const char* GetLayerClass(const CBaseLayer& layer);

// Registers a layer class from a static initialiser: `static CLayerClassRegistrar<CMyLayer> r("Name");`
template <class T> class CLayerClassRegistrar
{
public:
	explicit CLayerClassRegistrar(const char* name, const char* secondName = nullptr)
	{
		RegisterLayerClass(name, secondName, typeid(T), &create);
	}
	~CLayerClassRegistrar() { UnregisterLayerClass(typeid(T)); }
	CLayerClassRegistrar(const CLayerClassRegistrar&) = delete;
	CLayerClassRegistrar& operator=(const CLayerClassRegistrar&) = delete;

private:
	static LObj::CPtr<CBaseLayer> create(IMathEngine& engine)
	{
		return LObj::CPtr<CBaseLayer>(new T(engine));
	}
};

} // namespace KelpML
