/*
 * Saves a network as a count and one record per layer (class name, layer name, input links, the
 * layer's own data), and loads it back. On loading, a class name is turned into a layer through
 * the layer registry first and the LObj object registry second. Records are gathered in a local
 * array, and the network's present layers are dropped only after the last record has been read.
 */
#include <KelpML/Dnn/Dnn.h>

#include "ArchiveChecks.h"

#include <KelpML/Dnn/DnnErrors.h>
#include <KelpML/Dnn/LayerRegistry.h>

#include <LObj/Format.h>
#include <LObj/Registry.h>

#include <set>
#include <string>

namespace KelpML {

namespace {

LObj::CString layerClassName(const CBaseLayer& layer)
{
	// The layer registry is asked first, as in createLayer, so a class known to both registries is
	// written under the name that is looked up first on loading.
	const char* registered = GetLayerClass(layer);
	if (registered != nullptr) {
		return registered;
	}
	return LObj::Utf8FromUnicode(LObj::GetRegisteredObjectName(typeid(layer)));
}

LObj::CPtr<CBaseLayer> createLayer(LObj::CArchive& archive, const LObj::CString& className,
                                   IMathEngine& engine)
{
	LObj::CPtr<CBaseLayer> layer = CreateLayer(className.Ptr(), engine);
	if (layer != nullptr) {
		return layer;
	}
	const LObj::CUnicodeString wideName = LObj::UnicodeStr(std::string_view(className));
	if (!className.IsEmpty() && LObj::IsRegisteredObjectName(wideName)) {
		const LObj::CPtr<LObj::IObject> object =
		    LObj::DoCreateObject(wideName, LObj::GetCurrentModuleHandle());
		layer = dynamic_cast<CBaseLayer*>(object.Ptr());
		// A registered class that is no layer.
		CheckArchive(archive, layer != nullptr);
		return layer;
	}
	LObj::GenerateCheck(ERR_DNN_UNKNOWN_LAYER_CLASS, wideName);
}

} // namespace

void CDnn::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(layers.Size());
		for (const LObj::CPtr<CBaseLayer>& layer : layers) {
			const LObj::CString className = layerClassName(*layer);
			// Only layers of registered classes can be read back.
			LOBJ_CHECK(!className.IsEmpty());
			archive << className << layer->name;
			archive.WriteCount(layer->inputLinks.Size());
			for (const CBaseLayer::CInputLink& link : layer->inputLinks) {
				archive << link.Name << static_cast<int32_t>(link.OutputNumber);
			}
			layer->Serialize(archive);
		}
		return;
	}
	// A layer record holds at least the lengths of its class name and name and its link count.
	const int count = archive.ReadCount(3 * sizeof(int32_t));
	LObj::CArray<LObj::CPtr<CBaseLayer>> loaded;
	std::set<std::string> names;
	for (int i = 0; i < count; i++) {
		LObj::CString className;
		LObj::CString name;
		archive >> className >> name;
		// Layer names must be unique: insert reports false for a name already seen, so a second
		// record with the same name fails the check.
		CheckArchive(archive, names.insert(name).second);
		LObj::CArray<CBaseLayer::CInputLink> links;
		const int linkCount = archive.ReadCount(2 * sizeof(int32_t));
		for (int link = 0; link < linkCount; link++) {
			CBaseLayer::CInputLink& added = links.Append();
			archive >> added.Name;
			SerializeAtLeast(archive, added.OutputNumber, 0);
		}
		LObj::CPtr<CBaseLayer> layer = createLayer(archive, className, engine);
		// A layer made by the object registry was never handed this engine, so its engine has to
		// be compared before the layer joins the network.
		CheckArchive(archive, &layer->MathEngine() == &engine);
		layer->Serialize(archive);
		// Set after the layer's own Serialize, so that the name and links of the record win over
		// whatever that call left there.
		layer->name = name;
		layer->inputLinks = links;
		loaded.Add(layer);
	}
	DeleteAllLayers();
	for (const LObj::CPtr<CBaseLayer>& layer : loaded) {
		AddLayer(*layer);
	}
}

} // namespace KelpML
