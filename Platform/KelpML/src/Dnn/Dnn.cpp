/*
 * Keeps a network of named layers and runs them so that each layer comes after the layers it
 * reads. Adding, deleting or relinking layers only marks the order as stale; the next run rebuilds
 * it, checks the links and works out when each output is read for the last time. Each layer then
 * gets its input blobs, is reshaped if its inputs or settings changed, and runs. RunOnce leaves
 * the outputs in place, while RunOnceAndCleanUp releases them as soon as their last reader is
 * done.
 */
#include <KelpML/Dnn/Dnn.h>

#include <KelpML/Dnn/DnnErrors.h>

#include <LObj/Format.h>
#include <LObj/Setup.h>

#include <algorithm>

namespace KelpML {

namespace {

LObj::CUnicodeString wide(const LObj::CString& text)
{
	return LObj::UnicodeStr(std::string_view(text));
}

[[noreturn]] void invalidNetwork(const LObj::CString& layer, const wchar_t* what)
{
	LObj::GenerateCheck(ERR_DNN_INVALID_NETWORK, wide(layer), what);
}

// The most elements of one layer output: the setting, or 2^27 (512 MB of floats), more than any
// network of the module needs on the largest images it takes.
int64_t positiveSetting(const wchar_t* name, int64_t defaultLimit)
{
	return LObj::GetPositiveSetupValue(DnnSetupSection, name, defaultLimit);
}

int64_t maxLayerOutputElements()
{
	return positiveSetting(MaxLayerOutputSetupName, int64_t{1} << 27);
}

// The most multiply-adds of one layer's run: the setting, or 2^36 (tens of seconds of work), well
// above what a layer of the module's networks does on the largest images it takes.
int64_t maxLayerMultiplyAdds()
{
	return positiveSetting(MaxLayerMultiplyAddsSetupName, int64_t{1} << 36);
}

} // namespace

CDnn::CDnn(IMathEngine& engine) : engine(engine) {}

CDnn::~CDnn()
{
	DeleteAllLayers();
}

void CDnn::AddLayer(CBaseLayer& layer)
{
	// A layer belongs to one network at a time and must use the network's engine, since blobs pass
	// between layers without conversion.
	LOBJ_CHECK(layer.dnn == nullptr);
	LOBJ_CHECK(&layer.MathEngine() == &engine);
	if (layerByName.Has(layer.GetName())) {
		invalidNetwork(layer.GetName(), L"a layer of this name is in the network already");
	}
	// This array holds the counted references; the map, like the run order, has plain pointers
	// that rely on it.
	layers.Add(LObj::CPtr<CBaseLayer>(&layer));
	layerByName.Set(layer.GetName(), &layer);
	layer.dnn = this;
	layer.isReshapeNeeded = true;
	isRebuildNeeded = true;
}

bool CDnn::HasLayer(const char* name) const
{
	return layerByName.Has(name);
}

LObj::CPtr<CBaseLayer> CDnn::GetLayer(const char* name) const
{
	CBaseLayer* const* found = layerByName.Lookup(name);
	return found == nullptr ? nullptr : LObj::CPtr<CBaseLayer>(*found);
}

void CDnn::DeleteLayer(const char* name)
{
	CBaseLayer* const* found = layerByName.Lookup(name);
	LOBJ_CHECK(found != nullptr);
	CBaseLayer* layer = *found;
	layerByName.Delete(name);
	// The back pointer is cleared while the layer is surely alive: removing it from the array may
	// drop the last reference.
	layer->dnn = nullptr;
	for (int i = 0; i < layers.Size(); i++) {
		if (layers[i] == layer) {
			layers.DeleteAt(i);
			break;
		}
	}
	// runOrder may still hold the deleted layer's pointer; the flag makes the next run rebuild the
	// order before using it.
	isRebuildNeeded = true;
}

void CDnn::DeleteAllLayers()
{
	for (const LObj::CPtr<CBaseLayer>& layer : layers) {
		// Code outside may still hold a layer; without the back pointer it can be added to another
		// network.
		layer->dnn = nullptr;
	}
	layers.DeleteAll();
	layerByName.DeleteAll();
	runOrder.DeleteAll();
	isRebuildNeeded = true;
}

void CDnn::GetLayerList(LObj::CArray<LObj::CString>& names) const
{
	names.DeleteAll();
	for (const LObj::CPtr<CBaseLayer>& layer : layers) {
		names.Add(layer->GetName());
	}
}

// Uses its own stack instead of recursion, so a long chain of layers can't exhaust the thread's
// stack. A failed check throws before the flag is cleared, and the next run tries again.
void CDnn::rebuild()
{
	// Depth-first order over the inputs; a layer met again while it is being visited closes a cycle.
	enum TState
	{
		S_New,
		S_Visiting,
		S_Done
	};
	LObj::CMap<const CBaseLayer*, TState> state;
	runOrder.DeleteAll();
	struct CFrame
	{
		CBaseLayer* Layer;
		int NextInput;
	};
	for (const LObj::CPtr<CBaseLayer>& root : layers) {
		if (state.GetOrCreate(root.Ptr()) == S_Done) {
			continue;
		}
		LObj::CArray<CFrame> stack;
		stack.Add(CFrame{root.Ptr(), 0});
		state.Set(root.Ptr(), S_Visiting);
		while (!stack.IsEmpty()) {
			// Adding to the stack may move its frames, so this reference is not used after the Add
			// at the end of the loop.
			CFrame& frame = stack.Last();
			CBaseLayer* layer = frame.Layer;
			if (frame.NextInput == layer->GetInputCount()) {
				state.Set(layer, S_Done);
				// A layer is added only after all its inputs are done. If C reads B and B reads A,
				// starting from C still gives A, B, C.
				runOrder.Add(layer);
				stack.DeleteLast();
				continue;
			}
			const int input = frame.NextInput++;
			const LObj::CString& inputName = layer->GetInputName(input);
			CBaseLayer* const* found = layerByName.Lookup(inputName);
			if (inputName.IsEmpty() || found == nullptr) {
				invalidNetwork(layer->GetName(),
				               LObj::Sprintf(L"input %d is linked to the missing layer \"%ls\"", input,
				                             wide(inputName).Ptr())
				                   .Ptr());
			}
			CBaseLayer* source = *found;
			if (layer->GetInputOutputNumber(input) >= source->GetOutputCount()) {
				invalidNetwork(
				    layer->GetName(),
				    LObj::Sprintf(L"input %d is linked to output %d of \"%ls\", which has %d output(s)",
				                  input, layer->GetInputOutputNumber(input), wide(source->GetName()).Ptr(),
				                  source->GetOutputCount())
				        .Ptr());
			}
			// A finished source needs no second visit, so a layer with several readers enters the
			// order once.
			const TState sourceState = state.GetOrCreate(source);
			if (sourceState == S_Visiting) {
				invalidNetwork(layer->GetName(), L"the links form a cycle");
			}
			if (sourceState == S_New) {
				state.Set(source, S_Visiting);
				stack.Add(CFrame{source, 0});
			}
		}
	}
	findLastReads();
	isRebuildNeeded = false;
}

// Works out for each position of the order which layers can be released after it. If B reads A, C
// reads B, and D reads A and C, then lastReads[2] holds B, and lastReads[3] holds A, C and D.
void CDnn::findLastReads()
{
	LObj::CMap<const CBaseLayer*, int> positions;
	for (int i = 0; i < runOrder.Size(); i++) {
		positions.Set(runOrder[i], i);
	}
	LObj::CArray<int> lastReader;
	for (int i = 0; i < runOrder.Size(); i++) {
		// A layer starts as its own last reader, so one whose outputs nobody reads is released
		// right after its run.
		lastReader.Add(i);
	}
	for (int i = 0; i < runOrder.Size(); i++) {
		const CBaseLayer& layer = *runOrder[i];
		for (int input = 0; input < layer.GetInputCount(); input++) {
			int& last = lastReader[positions.Get(layerByName.Get(layer.GetInputName(input)))];
			last = std::max(last, i);
		}
	}
	lastReads.DeleteAll();
	lastReads.SetSize(runOrder.Size());
	for (int i = 0; i < runOrder.Size(); i++) {
		lastReads[lastReader[i]].Add(i);
	}
}

void CDnn::RunOnce()
{
	if (isRebuildNeeded) {
		rebuild();
	}
	for (CBaseLayer* layer : runOrder) {
		reshapeAndRun(*layer);
	}
}

void CDnn::reshapeAndRun(CBaseLayer& layer)
{
	const int inputCount = layer.GetInputCount();
	layer.inputBlobs.SetSize(inputCount);
	// A different number of descriptions means the layer has not been shaped for these inputs, for
	// example after release cleared them.
	bool inputsChanged = layer.inputDescs.Size() != inputCount;
	for (int i = 0; i < inputCount; i++) {
		CBaseLayer* source = layerByName.Get(layer.GetInputName(i));
		const LObj::CPtr<CDnnBlob>& blob = source->outputBlobs[layer.GetInputOutputNumber(i)];
		// The source must have run already and not been released; the run order and lastReads
		// provide for that.
		LOBJ_CHECK(blob != nullptr);
		inputsChanged = inputsChanged || !(layer.inputDescs[i] == blob->GetDesc());
		layer.inputBlobs[i] = blob;
	}
	if (inputsChanged || layer.isReshapeNeeded) {
		layer.inputDescs.SetSize(inputCount);
		for (int i = 0; i < inputCount; i++) {
			layer.inputDescs[i] = layer.inputBlobs[i]->GetDesc();
		}
		const int outputCount = layer.GetOutputCount();
		layer.outputDescs.DeleteAll();
		// Reshape gets float descriptions to fill in and may also set an output blob itself; the
		// loop below creates the blobs that are still null.
		layer.outputDescs.Add(CBlobDesc(CT_Float), outputCount);
		layer.outputBlobs.DeleteAll();
		layer.outputBlobs.SetSize(outputCount);
		layer.Reshape();
		LOBJ_CHECK(layer.outputDescs.Size() == outputCount && layer.outputBlobs.Size() == outputCount);
		const int64_t limit = maxLayerOutputElements();
		// Each size is checked before its blob is created, so an oversized output is refused
		// without taking memory for it.
		for (int i = 0; i < outputCount; i++) {
			if (!layer.outputDescs[i].IsSizeValid()) {
				LObj::GenerateCheck(ERR_DNN_INCONSISTENT_SHAPES, wide(layer.GetName()),
				                    L"an output would have more elements than a blob can hold");
			}
			if (layer.outputDescs[i].BlobSize() > limit) {
				LObj::GenerateCheck(
				    ERR_DNN_INCONSISTENT_SHAPES, wide(layer.GetName()),
				    LObj::Sprintf(L"an output of %lld elements is more than the limit of %lld",
				                  static_cast<long long>(layer.outputDescs[i].BlobSize()),
				                  static_cast<long long>(limit)));
			}
			if (layer.outputBlobs[i] == nullptr) {
				const CBlobDesc& desc = layer.outputDescs[i];
				layer.outputBlobs[i] = CDnnBlob::CreateBlob(engine, desc.GetDataType(), desc);
			}
		}
		// The work is estimated after Reshape, when the shapes are known, and refused before
		// RunOnce starts on it.
		const double work = layer.GetMultiplyAdds();
		if (work > static_cast<double>(maxLayerMultiplyAdds())) {
			LObj::GenerateCheck(ERR_DNN_INCONSISTENT_SHAPES, wide(layer.GetName()),
			                    LObj::Sprintf(L"a run of %.0f multiply-adds is more than the limit of %lld",
			                                  work, static_cast<long long>(maxLayerMultiplyAdds())));
		}
		// Cleared only at the end, so a layer marked for reshaping stays marked if a check above
		// throws.
		layer.isReshapeNeeded = false;
	}
	layer.RunOnce();
}

void CDnn::CleanUp(bool totalCleanUp)
{
	for (const LObj::CPtr<CBaseLayer>& layer : layers) {
		release(*layer, totalCleanUp);
	}
}

// Does the work of RunOnce but keeps fewer blobs alive at once, since a buffer released early can
// serve a later layer.
void CDnn::RunOnceAndCleanUp()
{
	if (isRebuildNeeded) {
		rebuild();
	}
	for (int i = 0; i < runOrder.Size(); i++) {
		CBaseLayer& layer = *runOrder[i];
		reshapeAndRun(layer);
		// A layer without outputs keeps its inputs, so that what it received can still be read
		// after the run.
		if (layer.GetOutputCount() != 0) {
			// The layer is done with its inputs; their layers hold them for the layers still to run.
			layer.inputBlobs.DeleteAll();
		}
		for (const int done : lastReads[i]) {
			release(*runOrder[done], false);
		}
	}
}

// Layers without inputs are left alone in every clean-up, and layers without outputs unless it is
// total.
void CDnn::release(CBaseLayer& layer, bool totalCleanUp)
{
	const bool isSource = layer.GetInputCount() == 0;
	const bool isSink = layer.GetOutputCount() == 0;
	if (isSource || (isSink && !totalCleanUp)) {
		return;
	}
	layer.inputBlobs.DeleteAll();
	layer.outputBlobs.DeleteAll();
	layer.inputDescs.DeleteAll();
	// The output blobs are gone, so the next run must go through Reshape to create them even if
	// the input shapes are the same.
	layer.isReshapeNeeded = true;
}

} // namespace KelpML
