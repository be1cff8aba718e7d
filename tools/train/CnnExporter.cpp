/*
 * Turns the neutral description of a trained network into an engine network inside a storage, and
 * saves that storage. The builder adds sources, then layers in their listed order, then sinks,
 * connecting each by name to what the network already holds. Weights come in torch's channel-first
 * order and are rearranged to channel-last before they become blobs. With folding, the constructor
 * decides which normalisations disappear and the later steps follow: Build skips them, makeConv
 * absorbs their numbers and add redirects their readers.
 */
#include "CnnExporter.h"

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/Metaparams.h>

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace CnnExport {

namespace {

using LObj::CPtr;

// Being noreturn, this lets callers go on after a failed check without a dummy return, for
// instance before dereferencing a pointer just tested for null.
[[noreturn]] void fail(const std::string& what)
{
	throw CNeutralModelError(what);
}

// Packs values into a CPU float blob whose channels vary fastest, then width, height and objects.
// The values must already be in that order, since they are copied straight through.
CPtr<KelpML::CDnnBlob> floatBlob(int objects, int height, int width, int channels,
                                 const std::vector<float>& values)
{
	KelpML::CBlobDesc desc;
	desc.SetDimSize(KelpML::BD_BatchWidth, objects);
	desc.SetDimSize(KelpML::BD_Height, height);
	desc.SetDimSize(KelpML::BD_Width, width);
	desc.SetDimSize(KelpML::BD_Channels, channels);
	CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateBlob(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, desc);
	// CopyFrom gets a bare pointer and no length, so the sizes have to agree before the copy.
	LOBJ_CHECK(blob->GetDataSize() == static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

// One value per channel in a blob of a single object and a single pixel, the form used for free
// terms and normalisation parameters.
CPtr<KelpML::CDnnBlob> vectorBlob(const std::vector<float>& values)
{
	return floatBlob(1, 1, 1, static_cast<int>(values.size()), values);
}

// A torch filter A x B x H x W as the engine's A objects of H x W x B.
std::vector<float> channelsLast(const std::vector<float>& values, int a, int b, int height, int width)
{
	std::vector<float> result(values.size());
	for (int i = 0; i < a; i++) {
		for (int j = 0; j < b; j++) {
			for (int y = 0; y < height; y++) {
				for (int x = 0; x < width; x++) {
					// Only the place of j changes: it moves from outside the pixels to inside
					// them. With a = 1, b = 2, height 1 and width 3, the value for j = 1, x = 0
					// goes from index 3 to index 1, so p0 p1 p2 q0 q1 q2 becomes p0 q0 p1 q1 p2
					// q2.
					result[((static_cast<size_t>(i) * height + y) * width + x) * b + j] =
					    values[((static_cast<size_t>(i) * b + j) * height + y) * width + x];
				}
			}
		}
	}
	return result;
}

// The trained batch normalisation as one multiplier and one addend per channel.
struct CNormalisation
{
	std::vector<float> Multipliers;
	std::vector<float> Addends;
};

// Rewrites gamma * (x - mean) / sqrt(var + eps) + beta as x * multiplier + addend. With gamma 2,
// beta 1, mean 3, var 4 and a negligible eps, the multiplier is 2 / 2 = 1 and the addend 1 - 3 * 1
// = -2; x = 5 gives 3 either way.
CNormalisation normalisation(const CNeutralLayer& bn, size_t channels)
{
	const std::vector<float>& gamma = bn.Param("weight", channels).Values;
	const std::vector<float>& beta = bn.Param("bias", channels).Values;
	const std::vector<float>& mean = bn.Param("mean", channels).Values;
	const std::vector<float>& variance = bn.Param("var", channels).Values;
	const double epsilon = bn.Real("eps", 1e-5);
	CNormalisation result;
	for (size_t c = 0; c < channels; c++) {
		// Computed in double and narrowed only when stored, so that the addend below is derived
		// from the unrounded multiplier.
		const double multiplier = gamma[c] / std::sqrt(static_cast<double>(variance[c]) + epsilon);
		result.Multipliers.push_back(static_cast<float>(multiplier));
		result.Addends.push_back(static_cast<float>(beta[c] - mean[c] * multiplier));
	}
	return result;
}

// Serves for one network: the layers stay in dnn, so a second Build would meet its own input names
// there and fail. The folding decisions are made in the constructor, before any layer is created,
// because makeConv and add depend on them. Without folding the three containers stay empty, and
// the same code then builds every layer as listed.
class CNetworkBuilder
{
public:
	CNetworkBuilder(const CNeutralModel& model, const CExportOptions& options)
	    : model(model), engine(KelpML::GetDefaultCpuMathEngine()), dnn(new KelpML::CDnn(engine))
	{
		if (options.FoldBatchNorm) {
			findFoldedNormalisations();
		}
	}

	CPtr<Image::Cnn::CNetworkStorage> Build()
	{
		// Sources go in first because add accepts only inputs that are already in the network.
		for (const CNeutralInput& input : model.Inputs) {
			add(new KelpML::CSourceLayer(engine, input.Name.c_str()), {});
		}
		for (const CNeutralLayer& layer : model.Layers) {
			if (!folded.contains(layer.Name)) {
				addLayer(layer);
			}
		}
		// Sinks are connected through add as well, so an output that names a folded normalisation
		// reads the convolution that took it in.
		for (const CNeutralOutput& output : model.Outputs) {
			add(new KelpML::CSinkLayer(engine, output.Name.c_str()), {output.Input});
		}
		CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
		// The first input and the first output listed become the defaults, so their order in the
		// model matters. Both lists must have at least one entry here.
		storage->SetDefaultInput(model.Inputs.front().Name.c_str());
		storage->SetDefaultOutput(model.Outputs.front().Name.c_str());
		for (const CNeutralFiller& filler : model.Fillers) {
			storage->SetBlobFiller(filler.Input.c_str(), makeFiller(filler));
		}
		if (!model.Metaparams.empty()) {
			CPtr<Image::Cnn::CKeyValueMetaparams> metaparams = new Image::Cnn::CKeyValueMetaparams;
			for (const auto& [key, value] : model.Metaparams) {
				metaparams->SetValue(LObj::UnicodeFromUtf8(key), LObj::UnicodeFromUtf8(value));
			}
			storage->SetMetaparams(metaparams.Ptr());
		}
		// Independent of the key-value pairs above: if the model has both, the record's object is
		// set after them.
		if (!model.MetaparamsRecord.Class.empty()) {
			storage->SetMetaparams(objectOfRecord(model.MetaparamsRecord).Ptr());
		}
		for (const CNeutralLayerSetting& setting : model.LayerSettings) {
			storage->Settings().SetNetworkLayerParam(
			    LObj::UnicodeFromUtf8(setting.Layer), LObj::UnicodeFromUtf8(setting.Section),
			    LObj::UnicodeFromUtf8(setting.Key), LObj::UnicodeFromUtf8(setting.Value));
		}
		return storage;
	}

private:
	// Held by reference, and foldedInto points at layers inside it, so the model must outlive the
	// builder and stay unchanged meanwhile.
	const CNeutralModel& model;
	KelpML::IMathEngine& engine;
	// Must stay declared after engine: members are initialised in the order of declaration, and
	// the network is constructed on that engine.
	CPtr<KelpML::CDnn> dnn;
	// Convolution name -> the normalisation folded into it; the normalisations' names read as the
	// convolutions'.
	std::map<std::string, const CNeutralLayer*> foldedInto;
	std::set<std::string> folded;
	std::map<std::string, std::string> aliases;

	// Finds the convolution and normalisation pairs that can become one layer. It first counts how
	// often each name is read across the whole model, since whether a pair may merge depends on
	// readers that can come later in the list.
	void findFoldedNormalisations()
	{
		std::map<std::string, int> readers;
		std::map<std::string, const CNeutralLayer*> byName;
		for (const CNeutralLayer& layer : model.Layers) {
			byName[layer.Name] = &layer;
			for (const std::string& input : layer.Inputs) {
				readers[input]++;
			}
		}
		for (const CNeutralOutput& output : model.Outputs) {
			// An output counts as a reader too: a convolution that is also an output must keep its
			// plain, unnormalised values.
			readers[output.Input]++;
		}
		for (const CNeutralLayer& layer : model.Layers) {
			// A normalisation with a wrong number of inputs is left unfolded, so that addLayer
			// reports it.
			if (layer.Type != "bn" || layer.Inputs.size() != 1) {
				continue;
			}
			const auto conv = byName.find(layer.Inputs[0]);
			// After folding, the convolution yields normalised values, which would be wrong for a
			// second reader. If a sum also reads it, the count is 2 and both layers stay separate.
			// Transposed convolutions are not folded, because only makeConv applies the
			// multipliers.
			if (conv != byName.end() && conv->second->Type == "conv" && readers[conv->first] == 1) {
				foldedInto[conv->first] = &layer;
				folded.insert(layer.Name);
				aliases[layer.Name] = conv->first;
			}
		}
	}

	// One lookup is enough: an alias leads to a convolution, and convolutions are never folded
	// away themselves.
	std::string resolve(const std::string& name) const
	{
		const auto alias = aliases.find(name);
		return alias == aliases.end() ? name : alias->second;
	}

	// Connects a new layer to its inputs and puts it into the network. Layers must be listed after
	// everything they read, so a loop or a forward reference ends in an error here.
	void add(KelpML::CBaseLayer* newLayer, const std::vector<std::string>& inputs)
	{
		// Takes a reference at once, so that a layer passed as a bare new is released if one of
		// the checks below throws.
		CPtr<KelpML::CBaseLayer> layer = newLayer;
		for (size_t i = 0; i < inputs.size(); i++) {
			const std::string input = resolve(inputs[i]);
			if (!dnn->HasLayer(input.c_str())) {
				fail(layer->GetName() + " reads " + input + ", which comes later or is missing");
			}
			// The position in the list is the input's number on the layer, so the order of a
			// concat's inputs decides the order of its channels.
			layer->Connect(static_cast<int>(i), input.c_str());
		}
		// Inputs, layers and outputs share one set of names, so an output may not be named like
		// the layer it reads.
		if (dnn->HasLayer(layer->GetName().Ptr())) {
			fail("two layers are named " + layer->GetName());
		}
		dnn->AddLayer(*layer);
	}

	// Creates the engine layer for one neutral layer and hands it to add. The number of inputs is
	// checked before the type, so a layer of unknown type with two inputs is reported for its
	// inputs.
	void addLayer(const CNeutralLayer& layer)
	{
		const std::string& type = layer.Type;
		const bool isMerge = type == "concat" || type == "sum";
		// Merging layers need two inputs or more, all others exactly one.
		if (isMerge ? layer.Inputs.size() < 2 : layer.Inputs.size() != 1) {
			fail(layer.Name + " has the wrong number of inputs");
		}
		const char* name = layer.Name.c_str();
		if (type == "conv") {
			add(makeConv(layer).Ptr(), layer.Inputs);
		} else if (type == "tconv") {
			add(makeTransposedConv(layer).Ptr(), layer.Inputs);
		} else if (type == "bn") {
			add(makeBatchNorm(layer).Ptr(), layer.Inputs);
		} else if (type == "relu") {
			CPtr<KelpML::CReLULayer> relu = new KelpML::CReLULayer(engine, name);
			// A max of 6 makes this ReLU6; when the model gives no max the threshold is set to 0.
			relu->SetUpperThreshold(static_cast<float>(layer.Real("max", 0)));
			add(relu.Ptr(), layer.Inputs);
		} else if (type == "leaky_relu") {
			CPtr<KelpML::CLeakyReLULayer> relu = new KelpML::CLeakyReLULayer(engine, name);
			relu->SetAlpha(static_cast<float>(layer.Real("alpha", 0.01)));
			add(relu.Ptr(), layer.Inputs);
		} else if (type == "sigmoid") {
			add(new KelpML::CSigmoidLayer(engine, name), layer.Inputs);
		} else if (type == "tanh") {
			add(new KelpML::CTanhLayer(engine, name), layer.Inputs);
		} else if (type == "hswish") {
			add(new KelpML::CHSwishLayer(engine, name), layer.Inputs);
		} else if (type == "maxpool" || type == "meanpool") {
			CPtr<KelpML::CPoolingLayer> pool;
			if (type == "maxpool") {
				pool = new KelpML::CMaxPoolingLayer(engine, name);
			} else {
				pool = new KelpML::CMeanPoolingLayer(engine, name);
			}
			const std::vector<int> kernel = layer.Pair("kernel", 2);
			const std::vector<int> stride = layer.Pair("stride", 0);
			const std::vector<int> padding = layer.Pair("padding", 0);
			pool->SetFilterHeight(kernel[0]);
			pool->SetFilterWidth(kernel[1]);
			// Torch's default stride is the window.
			pool->SetStrideHeight(stride[0] > 0 ? stride[0] : kernel[0]);
			// Each side falls back by itself: a kernel of [3, 2] with stride [2, 0] gives strides
			// 2 and 2.
			pool->SetStrideWidth(stride[1] > 0 ? stride[1] : kernel[1]);
			pool->SetPaddingHeight(padding[0]);
			pool->SetPaddingWidth(padding[1]);
			add(pool.Ptr(), layer.Inputs);
		} else if (type == "upsample") {
			CPtr<KelpML::CUpsampling2DLayer> upsampling = new KelpML::CUpsampling2DLayer(engine, name);
			const std::vector<int> factor = layer.Pair("factor", 2);
			upsampling->SetHeightCopyCount(factor[0]);
			upsampling->SetWidthCopyCount(factor[1]);
			const std::string mode = layer.Text("mode", "nearest");
			// Checked before the choice below, which would otherwise take any misspelt mode for
			// bilinear.
			if (mode != "nearest" && mode != "bilinear") {
				fail(layer.Name + " has an unknown upsampling mode " + mode);
			}
			upsampling->SetMode(mode == "nearest" ? KelpML::UM_Nearest : KelpML::UM_Bilinear);
			add(upsampling.Ptr(), layer.Inputs);
		} else if (type == "concat") {
			add(new KelpML::CConcatChannelsLayer(engine, name), layer.Inputs);
		} else if (type == "sum") {
			add(new KelpML::CEltwiseSumLayer(engine, name), layer.Inputs);
		} else if (type == "fc") {
			add(makeFullyConnected(layer).Ptr(), layer.Inputs);
		} else if (type == "softmax") {
			CPtr<KelpML::CSoftmaxLayer> softmax = new KelpML::CSoftmaxLayer(engine, name);
			const std::string area = layer.Text("area", "channels");
			// As with the upsampling mode, an unknown area must be stopped here or it would pass
			// for "object".
			if (area != "channels" && area != "object") {
				fail(layer.Name + " has an unknown softmax area " + area);
			}
			softmax->SetNormalizationArea(area == "channels" ? KelpML::CSoftmaxLayer::NA_Channel
			                                                 : KelpML::CSoftmaxLayer::NA_ObjectSize);
			add(softmax.Ptr(), layer.Inputs);
		} else if (type == "reshape") {
			add(makeReshape(layer).Ptr(), layer.Inputs);
		} else if (type == "transpose") {
			add(makeTranspose(layer).Ptr(), layer.Inputs);
		} else {
			fail(layer.Name + " is of a type the engine has no layer for: " + type);
		}
	}

	// The settings that plain and transposed convolutions share. It has to run before the weight
	// is checked, because both callers compare the weight's shape with the filter count and kernel
	// read back from the layer. Groups are left to makeConv.
	void setConvGeometry(const CNeutralLayer& layer, KelpML::CBaseConvLayer& conv) const
	{
		const std::vector<int> kernel = layer.Pair("kernel", 1);
		const std::vector<int> stride = layer.Pair("stride", 1);
		const std::vector<int> padding = layer.Pair("padding", 0);
		const std::vector<int> dilation = layer.Pair("dilation", 1);
		conv.SetFilterCount(layer.Int("filters", 1));
		conv.SetFilterHeight(kernel[0]);
		conv.SetFilterWidth(kernel[1]);
		conv.SetStrideHeight(stride[0]);
		conv.SetStrideWidth(stride[1]);
		conv.SetPaddingHeight(padding[0]);
		conv.SetPaddingWidth(padding[1]);
		conv.SetDilationHeight(dilation[0]);
		conv.SetDilationWidth(dilation[1]);
	}

	// The weight tensor of a convolution: four sides, the first (filters or input channels) given.
	static const CNeutralTensor& filterTensor(const CNeutralLayer& layer)
	{
		const CNeutralTensor* weight = layer.OptionalParam("weight");
		// The callers index all four sides of the shape without a further check, so anything else
		// has to stop here.
		if (weight == nullptr || weight->Shape.size() != 4) {
			fail(layer.Name + " has no four-sided weight");
		}
		return *weight;
	}

	// A convolution or fully connected layer without a bias gets explicit zeros. Folding relies on
	// this: the normalisation's addend needs a free term to go into even when the convolution had
	// none.
	static std::vector<float> freeTerms(const CNeutralLayer& layer, int filters)
	{
		const CNeutralTensor* bias = layer.OptionalParam("bias");
		return bias != nullptr ? layer.Param("bias", static_cast<size_t>(filters)).Values
		                       : std::vector<float>(static_cast<size_t>(filters), 0.0f);
	}

	// Builds a convolution and, if findFoldedNormalisations paired it with a normalisation,
	// multiplies that into the weights and free terms. Weight sides are filters, input channels
	// per group, height and width.
	CPtr<KelpML::CConvLayer> makeConv(const CNeutralLayer& layer) const
	{
		CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, layer.Name.c_str());
		setConvGeometry(layer, *conv);
		conv->SetGroupCount(layer.Int("groups", 1));
		const CNeutralTensor& weight = filterTensor(layer);
		const std::vector<int>& shape = weight.Shape;
		if (shape[0] != conv->GetFilterCount() || shape[2] != conv->GetFilterHeight() ||
		    shape[3] != conv->GetFilterWidth()) {
			fail(layer.Name + ".weight does not match its filters and kernel");
		}
		std::vector<float> filter = channelsLast(weight.Values, shape[0], shape[1], shape[2], shape[3]);
		std::vector<float> bias = freeTerms(layer, shape[0]);
		const auto bn = foldedInto.find(layer.Name);
		if (bn != foldedInto.end()) {
			const CNormalisation norm = normalisation(*bn->second, static_cast<size_t>(shape[0]));
			// After channelsLast each filter still fills one unbroken run of the array, so filter
			// f starts at f * perFilter.
			const size_t perFilter = filter.size() / static_cast<size_t>(shape[0]);
			for (size_t f = 0; f < static_cast<size_t>(shape[0]); f++) {
				for (size_t i = 0; i < perFilter; i++) {
					filter[f * perFilter + i] *= norm.Multipliers[f];
				}
				// Since (w * x + b) * m + a = (w * m) * x + (b * m + a), the old free term is
				// scaled before the addend joins it. With b = 2, m = 3 and a = 1 the new free term
				// is 7.
				bias[f] = bias[f] * norm.Multipliers[f] + norm.Addends[f];
			}
		}
		conv->SetFilterData(floatBlob(shape[0], shape[2], shape[3], shape[1], filter));
		conv->SetFreeTermData(vectorBlob(bias));
		return conv;
	}

	// Differs from makeConv in that the filter count is the second side of the weight and not the
	// first. A weight of 64 x 32 x 2 x 2 has 32 filters: it becomes 64 objects of 2 x 2 x 32, with
	// 32 free terms.
	CPtr<KelpML::CTransposedConvLayer> makeTransposedConv(const CNeutralLayer& layer) const
	{
		CPtr<KelpML::CTransposedConvLayer> conv =
		    new KelpML::CTransposedConvLayer(engine, layer.Name.c_str());
		setConvGeometry(layer, *conv);
		const CNeutralTensor& weight = filterTensor(layer);
		const std::vector<int>& shape = weight.Shape;
		// Torch's transposed filter: input channels x filters x height x width.
		if (shape[1] != conv->GetFilterCount() || shape[2] != conv->GetFilterHeight() ||
		    shape[3] != conv->GetFilterWidth()) {
			fail(layer.Name + ".weight does not match its filters and kernel");
		}
		conv->SetFilterData(floatBlob(shape[0], shape[2], shape[3], shape[1],
		                              channelsLast(weight.Values, shape[0], shape[1], shape[2], shape[3])));
		conv->SetFreeTermData(vectorBlob(freeTerms(layer, shape[1])));
		return conv;
	}

	// Used for normalisations that were not folded. The default eps is the same as in
	// normalisation(), so folding does not change which epsilon applies.
	CPtr<KelpML::CBatchNormalizationLayer> makeBatchNorm(const CNeutralLayer& layer) const
	{
		CPtr<KelpML::CBatchNormalizationLayer> bn =
		    new KelpML::CBatchNormalizationLayer(engine, layer.Name.c_str());
		const CNeutralTensor* weight = layer.OptionalParam("weight");
		if (weight == nullptr) {
			fail(layer.Name + " has no weight");
		}
		// The length of the weight sets the channel count that the other three parameters are
		// requested with.
		const size_t channels = weight->Values.size();
		bn->SetScaleData(vectorBlob(layer.Param("weight", channels).Values));
		bn->SetBiasData(vectorBlob(layer.Param("bias", channels).Values));
		bn->SetMeanData(vectorBlob(layer.Param("mean", channels).Values));
		bn->SetVarianceData(vectorBlob(layer.Param("var", channels).Values));
		bn->SetEpsilon(static_cast<float>(layer.Real("eps", 1e-5)));
		return bn;
	}

	// The engine's seven blob dimensions as given ("dims": batch length, batch width, list size,
	// height, width, depth, channels); the data keep their order.
	CPtr<KelpML::CReshapeLayer> makeReshape(const CNeutralLayer& layer) const
	{
		const auto dims = layer.Ints.find("dims");
		if (dims == layer.Ints.end() || dims->second.size() != KelpML::BD_Count) {
			fail(layer.Name + " needs the seven blob dimensions it reshapes to");
		}
		CPtr<KelpML::CReshapeLayer> reshape = new KelpML::CReshapeLayer(engine, layer.Name.c_str());
		for (int dim = 0; dim < KelpML::BD_Count; dim++) {
			const int size = dims->second[static_cast<size_t>(dim)];
			// Every size must be spelt out: torch's -1 for "work it out" is refused.
			if (size < 1) {
				fail(layer.Name + " has a blob dimension below 1");
			}
			reshape->SetTargetDimension(static_cast<KelpML::TBlobDim>(dim), size);
		}
		return reshape;
	}

	// Two of the engine's blob dimensions, by number (0 batch length ... 6 channels), swapped.
	CPtr<KelpML::CTransposeLayer> makeTranspose(const CNeutralLayer& layer) const
	{
		const auto dims = layer.Ints.find("dims");
		if (dims == layer.Ints.end() || dims->second.size() != 2 ||
		    std::any_of(dims->second.begin(), dims->second.end(),
		                [](int dim) { return dim < 0 || dim >= KelpML::BD_Count; })) {
			fail(layer.Name + " needs the two blob dimensions it swaps");
		}
		CPtr<KelpML::CTransposeLayer> transpose = new KelpML::CTransposeLayer(engine, layer.Name.c_str());
		transpose->SetTransposedDimensions(static_cast<KelpML::TBlobDim>(dims->second[0]),
		                                   static_cast<KelpML::TBlobDim>(dims->second[1]));
		return transpose;
	}

	// Builds the layer from a weight of units rows, each with one value per input element. The
	// input shape is required because the order of a row can't be rearranged without knowing
	// channels, height and width.
	CPtr<KelpML::CFullyConnectedLayer> makeFullyConnected(const CNeutralLayer& layer) const
	{
		CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, layer.Name.c_str());
		const int units = layer.Int("units", 0);
		const auto inShape = layer.Ints.find("in_shape");
		if (units <= 0 || inShape == layer.Ints.end() || inShape->second.size() != 3) {
			fail(layer.Name + " needs its units and its input shape [channels, height, width]");
		}
		const int channels = inShape->second[0];
		const int height = inShape->second[1];
		const int width = inShape->second[2];
		const size_t inputs = static_cast<size_t>(channels) * height * width;
		const std::vector<float>& weights = layer.Param("weight", inputs * units).Values;
		// Torch flattens channel first, the engine's object is pixel first.
		std::vector<float> reordered(weights.size());
		for (int u = 0; u < units; u++) {
			for (int c = 0; c < channels; c++) {
				for (int p = 0; p < height * width; p++) {
					// p counts pixels row by row. With 2 channels and 3 pixels, the weight for
					// channel 1, pixel 0 moves from place 3 to place 1 within its unit's row, the
					// same change that channelsLast makes for filters.
					reordered[u * inputs + static_cast<size_t>(p) * channels + c] =
					    weights[u * inputs + static_cast<size_t>(c) * height * width + p];
				}
			}
		}
		fc->SetNumberOfElements(units);
		fc->SetWeightsData(floatBlob(units, height, width, channels, reordered));
		fc->SetFreeTermData(vectorBlob(freeTerms(layer, units)));
		return fc;
	}

	// The object of the registered class, read from the archive that the record's fields make (after
	// its version, unless the class stores none).
	static CPtr<LObj::IObject> objectOfRecord(const CNeutralRecord& record)
	{
		const CPtr<LObj::IObject> object = LObj::DoCreateObject(LObj::UnicodeFromUtf8(record.Class));
		if (object == nullptr) {
			throw CNeutralModelError("no registered class " + record.Class);
		}
		readRecord(record, *object);
		return object;
	}

	// Sets an object's state by writing the fields into memory as an archive and letting the
	// object load itself from it. The fields must therefore stand in the order in which the class
	// reads them.
	static void readRecord(const CNeutralRecord& record, LObj::IObject& object)
	{
		LObj::CMemoryFile file;
		{
			LObj::CArchive archive(&file, LObj::CArchive::store);
			// A negative version stands for a class that stores none, and nothing is written for
			// it.
			if (record.Version >= 0) {
				archive.WriteSmallValue(record.Version);
			}
			for (const CNeutralField& field : record.Fields) {
				// The type decides how many bytes are written: an int32 takes four and a uint8
				// one, so a wrong type shifts everything after it.
				if (field.Type == "int32") {
					archive << static_cast<int32_t>(field.Value);
				} else if (field.Type == "float32") {
					archive << static_cast<float>(field.Value);
				} else if (field.Type == "bool") {
					archive << (field.Value != 0);
				} else if (field.Type == "uint8") {
					archive << static_cast<uint8_t>(field.Value);
				} else if (field.Type == "string") {
					archive << LObj::UnicodeFromUtf8(field.Text);
				} else if (field.Type == "string8") {
					archive << LObj::CString(field.Text);
				} else {
					archive << field.Value;
				}
			}
			// The storing archive is closed and its scope left before the file is rewound and
			// opened again for loading.
			archive.Close();
		}
		file.SeekToBegin();
		LObj::CArchive archive(&file, LObj::CArchive::load);
		object.Serialize(archive);
		// Fields of the wrong kinds or too many leave bytes the class never reads.
		if (archive.RemainingLength() != 0) {
			throw CNeutralModelError("the record's fields are not what " + record.Class + " reads");
		}
	}

	// Makes the filler for one input in one of two ways: an object of the class named in the
	// record, loaded by readRecord, or else the resizing and normalising filler set up from
	// channels, scales, deltas and size.
	CPtr<KelpML::IDnnSourceBlobFiller> makeFiller(const CNeutralFiller& neutral) const
	{
		const auto input =
		    std::find_if(model.Inputs.begin(), model.Inputs.end(),
		                 [&](const CNeutralInput& item) { return item.Name == neutral.Input; });
		if (!neutral.Record.Class.empty()) {
			if (input == model.Inputs.end()) {
				fail("the filler's input " + neutral.Input + " is no input");
			}
			// The cast gives null both when no such class is registered and when the object is no
			// blob filler, so one check covers both.
			const CPtr<KelpML::IDnnSourceBlobFiller> filler = dynamic_cast<KelpML::IDnnSourceBlobFiller*>(
			    LObj::DoCreateObject(LObj::UnicodeFromUtf8(neutral.Record.Class)).Ptr());
			if (filler == nullptr) {
				fail(neutral.Record.Class + " is no registered blob filler");
			}
			readRecord(neutral.Record, *filler);
			return filler;
		}
		// There must be one filler channel for each channel of the input.
		if (input == model.Inputs.end() || static_cast<int>(neutral.Channels.size()) != input->Channels) {
			fail("the filler does not match an input and its channels");
		}
		const size_t channels = neutral.Channels.size();
		if (neutral.Scale.size() < channels || neutral.Delta.size() < channels) {
			fail("the filler needs a scale and a delta per channel");
		}
		CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		LObj::CArray<int> order;
		LObj::CVector<float, 3> scale{1, 1, 1};
		LObj::CVector<float, 3> delta{0, 0, 0};
		for (size_t c = 0; c < channels; c++) {
			if (neutral.Channels[c] < 0 || neutral.Channels[c] > 2) {
				fail("the filler channels are 0 (red), 1 (green) or 2 (blue)");
			}
			order.Add(neutral.Channels[c]);
			// Scale and delta are taken by position and not by colour: with channels {2, 1, 0},
			// the first scale goes with blue.
			scale[static_cast<int>(c)] = neutral.Scale[c];
			delta[static_cast<int>(c)] = neutral.Delta[c];
		}
		// 0 x 0 passes as no size and 224 x 0 fails the first test. -1 x -1 would pass that test,
		// as neither side is positive, and is caught by the checks for negative sides.
		if ((neutral.Width > 0) != (neutral.Height > 0) || neutral.Width < 0 || neutral.Height < 0) {
			fail("the filler size is two positive sides or none");
		}
		filler->SetChannelsOrder(order);
		filler->SetScaleValues(scale);
		filler->SetDeltaValues(delta);
		filler->SetImageSize(LObj::CSize(neutral.Width, neutral.Height));
		return filler.Ptr();
	}
};

} // namespace

// The builder lives only for this call, which keeps it within the lifetime of the model it refers
// to.
CPtr<Image::Cnn::CNetworkStorage> BuildStorage(const CNeutralModel& model, const CExportOptions& options)
{
	return CNetworkBuilder(model, options).Build();
}

// The storage is complete before the writer is called, so a bad model throws without the output
// file being touched.
void ExportCnn(const std::filesystem::path& jsonFile, const std::filesystem::path& cnnModelFile,
               const CExportOptions& options)
{
	const CPtr<Image::Cnn::CNetworkStorage> storage = BuildStorage(ReadNeutralModel(jsonFile), options);
	Image::Cnn::WriteCnnModel(*storage, LObj::UnicodeFromUtf8(cnnModelFile.string()));
}

} // namespace CnnExport
