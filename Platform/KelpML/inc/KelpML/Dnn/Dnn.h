#pragma once
// A network: named layers linked by name, run forward on one math engine.

#include <KelpML/Dnn/BaseLayer.h>
#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace LObj {
class CArchive;
}

namespace KelpML {

// The setting that bounds the elements of one layer output (a network file may ask for any).
inline constexpr const wchar_t* DnnSetupSection = L"KelpML";
inline constexpr const wchar_t* MaxLayerOutputSetupName = L"Dnn.MaxLayerOutputElements";
// The setting that bounds the multiply-adds of one layer's run (small weights may ask for much work).
inline constexpr const wchar_t* MaxLayerMultiplyAddsSetupName = L"Dnn.MaxLayerMultiplyAdds";

class CDnn : public LObj::IObject
{
public:
	explicit CDnn(IMathEngine& engine);
	~CDnn() override;
	CDnn(const CDnn&) = delete;
	CDnn& operator=(const CDnn&) = delete;

	IMathEngine& GetMathEngine() const { return engine; }

	// Adds a layer of a name not yet in the network (ERR_DNN_INVALID_NETWORK otherwise); the layer
	// must be on the network's engine and in no other network.
	void AddLayer(CBaseLayer& layer);
	bool HasLayer(const char* name) const;
	// The layer of that name, or null.
	LObj::CPtr<CBaseLayer> GetLayer(const char* name) const;
	void DeleteLayer(const char* name);
	void DeleteAllLayers();
	int GetLayerCount() const { return layers.Size(); }
	// Names in the order the layers were added.
	void GetLayerList(LObj::CArray<LObj::CString>& names) const;

	// Runs every layer once, in an order where each layer follows the layers feeding it. Links to
	// missing layers or outputs, and cycles, raise ERR_DNN_INVALID_NETWORK. A layer output of more
	// elements than the setting MaxLayerOutputSetupName allows (2^27 when not set) raises
	// ERR_DNN_INCONSISTENT_SHAPES naming the layer, before any memory is taken for it; so does a layer
	// whose multiply-adds are more than the setting MaxLayerMultiplyAddsSetupName allows (2^36 when
	// not set), before it runs.
	void RunOnce();
	// Releases the blobs of the last run: the outputs of every layer but the sources (whose blobs
	// belong to the caller); with `totalCleanUp` also what the sinks hold.
	void CleanUp(bool totalCleanUp);
	// RunOnce, then CleanUp(false), but each output is released as soon as the last layer that reads
	// it has run: later layers take its memory from the engine's pool, and the run needs no more
	// memory than the outputs alive at one time.
	void RunOnceAndCleanUp();

	// Version, then every layer in the order it was added: its registered class name (the layer
	// registry's, else the class registry's), its name, its links and its own archive form. Loading replaces
	// the layers; it looks a name up in the layer registry, then in the class registry. An unknown name is
	// ERR_DNN_UNKNOWN_LAYER_CLASS; a corrupt record LObj::ERR_BAD_ARCHIVE or, when cut short, the
	// end-of-file exception; the network is left as it was on any failure.
	void Serialize(LObj::CArchive& archive) override;

	// Called by a layer when its links change.
	void ForceRebuild() { isRebuildNeeded = true; }

private:
	IMathEngine& engine;
	LObj::CArray<LObj::CPtr<CBaseLayer>> layers;
	LObj::CMap<LObj::CString, CBaseLayer*> layerByName;
	// The layers in run order, rebuilt after the links change.
	LObj::CArray<CBaseLayer*> runOrder;
	// Per run position, the positions of the layers whose outputs are read last there (a layer whose
	// outputs nobody reads is read last at its own position).
	LObj::CArray<LObj::CArray<int>> lastReads;
	bool isRebuildNeeded = true;

	void rebuild();
	void findLastReads();
	void reshapeAndRun(CBaseLayer& layer);
	// Releases what CleanUp releases of one layer, unless the layer is a source, or a sink that keeps its
	// blobs.
	static void release(CBaseLayer& layer, bool totalCleanUp);
};

} // namespace KelpML
