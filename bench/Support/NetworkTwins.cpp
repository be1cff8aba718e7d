/*
 * Derives an OpenCV dnn network from a KelpML one by reading each layer's settings and weights
 * back. CDnnTwin::Add translates one layer and needs the layer's inputs added before it; TwinOf
 * finds such an order for a finished network, while CTwinBuilder creates random layers and passes
 * each to Add as it goes. Both networks therefore get their numbers from the same blobs, with
 * filters and images reordered from channels last to channels first. LargestDifference applies the
 * same reordering to our output and compares it with dnn's.
 */
#include "NetworkTwins.h"

#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace TwinNetworks {

using LObj::CPtr;

namespace {

KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

// Reads a blob into a float vector through CopyTo. A null blob gives an empty vector, which Add
// takes to mean that a layer has no free terms.
std::vector<float> valuesOf(const CPtr<const KelpML::CDnnBlob>& blob)
{
	std::vector<float> values(blob == nullptr ? 0 : static_cast<size_t>(blob->GetDataSize()));
	if (blob != nullptr) {
		blob->CopyTo(values.data());
	}
	return values;
}

// The clone owns its memory, so the row stays valid after a temporary vector passed in is gone.
cv::Mat rowOf(const std::vector<float>& values)
{
	return cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
}

// Our filter (filters, height, width, channels) as dnn's (filters, channels, height, width).
cv::Mat filterOf(const KelpML::CDnnBlob& filter)
{
	const int filters = filter.GetObjectCount();
	const int height = filter.GetHeight();
	const int width = filter.GetWidth();
	// Depth and channels are taken together as one channel dimension, as dnn's filter has only
	// four dimensions.
	const int channels = filter.GetDepth() * filter.GetChannelsCount();
	const std::vector<float> weights = valuesOf(CPtr<const KelpML::CDnnBlob>(&filter));
	const int shape[] = {filters, channels, height, width};
	cv::Mat result(4, shape, CV_32F);
	float* out = result.ptr<float>();
	for (int f = 0; f < filters; f++) {
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				for (int c = 0; c < channels; c++) {
					// With 3 x 3 filters over 64 channels, f = 0, y = 2, x = 0, c = 1 is read from
					// (2 * 3 + 0) * 64 + 1 = 385 and written to (1 * 3 + 2) * 3 + 0 = 15.
					out[((f * channels + c) * height + y) * width + x] =
					    weights[((f * height + y) * width + x) * channels + c];
				}
			}
		}
	}
	return result;
}

// Shared by max and mean pooling. Rounding matters for the output size: a side of 112 with filter
// 3, stride 2 and padding 1 gives (112 + 2 - 3) / 2 + 1 = 56 when rounded down and 57 when rounded
// up, and dnn rounds up unless ceil_mode says otherwise.
void setPooling(cv::dnn::LayerParams& params, const KelpML::CPoolingLayer& pool)
{
	params.set("kernel_h", pool.GetFilterHeight());
	params.set("kernel_w", pool.GetFilterWidth());
	params.set("stride_h", pool.GetStrideHeight());
	params.set("stride_w", pool.GetStrideWidth());
	params.set("pad_h", pool.GetPaddingHeight());
	params.set("pad_w", pool.GetPaddingWidth());
	// Our sides round down; the mean counts only input pixels.
	params.set("ceil_mode", false);
	params.set("ave_pool_padded_area", false);
}

} // namespace

// Picks the dnn counterpart by the layer's dynamic type. Sources and sinks only update the twin's
// records; the other supported types fill in params and go through addLayer. Weights are copied at
// this moment, so later changes to the KelpML layer do not reach Net. An unsupported type throws
// rather than leaving a gap in the twin.
void CDnnTwin::Add(const KelpML::CBaseLayer& layer)
{
	const std::string name = layer.GetName();
	cv::dnn::LayerParams params;
	if (dynamic_cast<const KelpML::CSourceLayer*>(&layer) != nullptr) {
		// All sources share dnn's input layer, id 0. A source's position in inputs is its output
		// number on that layer, which addLayer looks up.
		ids[name] = 0;
		inputs.push_back(name);
		Net.setInputsNames(inputs);
	} else if (dynamic_cast<const KelpML::CSinkLayer*>(&layer) != nullptr) {
		// dnn needs no sink layer; the name of the layer feeding it is enough to ask for the
		// output. With several sinks, the last one added decides.
		OutputName = layer.GetInputName(0);
	} else if (const auto* conv = dynamic_cast<const KelpML::CConvLayer*>(&layer)) {
		params.set("kernel_h", conv->GetFilterHeight());
		params.set("kernel_w", conv->GetFilterWidth());
		params.set("stride_h", conv->GetStrideHeight());
		params.set("stride_w", conv->GetStrideWidth());
		params.set("pad_h", conv->GetPaddingHeight());
		params.set("pad_w", conv->GetPaddingWidth());
		params.set("dilation_h", conv->GetDilationHeight());
		params.set("dilation_w", conv->GetDilationWidth());
		params.set("group", conv->GetGroupCount());
		params.set("num_output", conv->GetFilterCount());
		params.blobs.push_back(filterOf(*conv->GetFilterData()));
		const std::vector<float> freeTerms = valuesOf(conv->GetFreeTermData());
		// The flag and the optional second blob both follow from whether free terms exist, so they
		// cannot disagree.
		params.set("bias_term", !freeTerms.empty());
		if (!freeTerms.empty()) {
			params.blobs.push_back(rowOf(freeTerms));
		}
		addLayer(name, "Convolution", params, layer);
	} else if (const auto* bn = dynamic_cast<const KelpML::CBatchNormalizationLayer*>(&layer)) {
		// Taken from the layer, so both sides divide by the same value.
		params.set("eps", bn->GetEpsilon());
		params.set("has_weight", true);
		params.set("has_bias", true);
		// dnn tells these four apart by position: mean, variance, weight, bias.
		params.blobs = {rowOf(valuesOf(bn->GetMeanData())), rowOf(valuesOf(bn->GetVarianceData())),
		                rowOf(valuesOf(bn->GetScaleData())), rowOf(valuesOf(bn->GetBiasData()))};
		addLayer(name, "BatchNorm", params, layer);
	} else if (const auto* relu = dynamic_cast<const KelpML::CReLULayer*>(&layer)) {
		// A positive threshold means a ReLU cut off at the top: with 6, an input of 8 gives 6.
		// dnn's ReLU6 takes both limits as parameters, so it serves for other thresholds too.
		if (relu->GetUpperThreshold() > 0) {
			params.set("min_value", 0.f);
			params.set("max_value", relu->GetUpperThreshold());
			addLayer(name, "ReLU6", params, layer);
		} else {
			addLayer(name, "ReLU", params, layer);
		}
	} else if (dynamic_cast<const KelpML::CSigmoidLayer*>(&layer) != nullptr) {
		addLayer(name, "Sigmoid", params, layer);
	} else if (const auto* pool = dynamic_cast<const KelpML::CMaxPoolingLayer*>(&layer)) {
		params.set("pool", "max");
		setPooling(params, *pool);
		addLayer(name, "Pooling", params, layer);
	} else if (const auto* meanPool = dynamic_cast<const KelpML::CMeanPoolingLayer*>(&layer)) {
		params.set("pool", "ave");
		setPooling(params, *meanPool);
		addLayer(name, "Pooling", params, layer);
	} else if (dynamic_cast<const KelpML::CGlobalMeanPoolingLayer*>(&layer) != nullptr ||
	           dynamic_cast<const KelpML::CGlobalMaxPoolingLayer*>(&layer) != nullptr) {
		const bool isMax = dynamic_cast<const KelpML::CGlobalMaxPoolingLayer*>(&layer) != nullptr;
		params.set("pool", isMax ? "max" : "ave");
		params.set("global_pooling", true);
		addLayer(name, "Pooling", params, layer);
	} else if (dynamic_cast<const KelpML::CEltwiseSumLayer*>(&layer) != nullptr ||
	           dynamic_cast<const KelpML::CEltwiseMulLayer*>(&layer) != nullptr) {
		const bool isSum = dynamic_cast<const KelpML::CEltwiseSumLayer*>(&layer) != nullptr;
		params.set("operation", isSum ? "sum" : "prod");
		addLayer(name, "Eltwise", params, layer);
	} else if (dynamic_cast<const KelpML::CConcatChannelsLayer*>(&layer) != nullptr) {
		// Axis 1 is channels in dnn's (objects, channels, height, width) order.
		params.set("axis", 1);
		addLayer(name, "Concat", params, layer);
	} else if (const auto* upsampling = dynamic_cast<const KelpML::CUpsampling2DLayer*>(&layer)) {
		// Bilinear with half-pixel centres clamped to the border; nearest rounds the position down.
		const bool isBilinear = upsampling->GetMode() == KelpML::UM_Bilinear;
		params.set("interpolation", isBilinear ? "bilinear" : "nearest");
		params.set("half_pixel_centers", isBilinear);
		params.set("align_corners", false);
		// Copy counts serve as zoom factors: 2 turns 14 rows into 28.
		params.set("zoom_factor_y", upsampling->GetHeightCopyCount());
		params.set("zoom_factor_x", upsampling->GetWidthCopyCount());
		addLayer(name, "Resize", params, layer);
	} else if (const auto* fc = dynamic_cast<const KelpML::CFullyConnectedLayer*>(&layer)) {
		// The weights apply as they stand to an input of one vector per object (after global pooling).
		const int elements = fc->GetNumberOfElements();
		std::vector<float> weights = valuesOf(fc->GetWeightsData());
		const std::vector<float> freeTerms = valuesOf(fc->GetFreeTermData());
		params.set("num_output", elements);
		params.set("bias_term", !freeTerms.empty());
		// The number of columns follows from the data: 512000 weights for 1000 elements give 512
		// inputs each.
		params.blobs.push_back(
		    cv::Mat(elements, static_cast<int>(weights.size()) / elements, CV_32F, weights.data()).clone());
		if (!freeTerms.empty()) {
			params.blobs.push_back(rowOf(freeTerms));
		}
		addLayer(name, "InnerProduct", params, layer);
	} else if (dynamic_cast<const KelpML::CSoftmaxLayer*>(&layer) != nullptr) {
		// Over channels, which is over the object for one vector per object.
		addLayer(name, "Softmax", params, layer);
	} else {
		throw std::invalid_argument("no dnn twin for layer " + name);
	}
}

// Adds the layer to Net and connects its inputs in order. Its id is recorded only after that, so
// its own name cannot resolve as one of its inputs unless it was added before.
void CDnnTwin::addLayer(const std::string& name, const char* type, cv::dnn::LayerParams& params,
                        const KelpML::CBaseLayer& layer)
{
	const int id = Net.addLayer(name, type, params);
	for (int i = 0; i < layer.GetInputCount(); i++) {
		const std::string input = layer.GetInputName(i).c_str();
		// For a source the output number is its position in inputs, so the second source is output
		// 1 of layer 0. For other layers it is the output number that the KelpML link itself
		// names.
		const auto source = std::find(inputs.begin(), inputs.end(), input);
		const int output = source != inputs.end() ? static_cast<int>(source - inputs.begin())
		                                          : layer.GetInputOutputNumber(i);
		// ids.at throws std::out_of_range for an input that has not been added.
		Net.connect(ids.at(input), output, id, i);
	}
	ids[name] = id;
}

// Sweeps over the layer list, adding the layers whose inputs are all in the twin, until none
// remain. For a chain a, b, c listed as c, b, a, the first sweep adds a, the second b and the
// third c; listed in order, one sweep is enough. A network without layers gives an empty twin.
CDnnTwin TwinOf(const KelpML::CDnn& dnn)
{
	LObj::CArray<LObj::CString> names;
	dnn.GetLayerList(names);
	CDnnTwin twin;
	std::set<std::string> added;
	while (static_cast<int>(added.size()) < names.Size()) {
		bool progress = false;
		for (const LObj::CString& name : names) {
			const CPtr<KelpML::CBaseLayer> layer = dnn.GetLayer(name.c_str());
			// A layer without inputs, such as a source, is ready in the first sweep.
			bool isReady = added.count(name.c_str()) == 0;
			for (int i = 0; isReady && i < layer->GetInputCount(); i++) {
				isReady = added.count(layer->GetInputName(i).c_str()) != 0;
			}
			if (isReady) {
				twin.Add(*layer);
				added.insert(name.c_str());
				progress = true;
			}
		}
		// A sweep that adds nothing would repeat forever, as the layers left over wait for each
		// other or for a name that is not in the list.
		if (!progress) {
			throw std::invalid_argument("the network has a cycle or a link to a missing layer");
		}
	}
	return twin;
}

// Copies a blob into a four-dimensional matrix in dnn's order. In a 512 x 512 x 3 image, y = 1, x
// = 0, c = 2 moves from (1 * 512 + 0) * 3 + 2 = 1538 to (2 * 512 + 1) * 512 + 0 = 524800. Depth is
// merged into the channels, as in filterOf.
cv::Mat ChannelsFirst(const KelpML::CDnnBlob& blob)
{
	const int objects = blob.GetObjectCount();
	const int height = blob.GetHeight();
	const int width = blob.GetWidth();
	const int channels = blob.GetDepth() * blob.GetChannelsCount();
	const std::vector<float> values = valuesOf(CPtr<const KelpML::CDnnBlob>(&blob));
	const int shape[] = {objects, channels, height, width};
	cv::Mat result(4, shape, CV_32F);
	float* out = result.ptr<float>();
	for (int o = 0; o < objects; o++) {
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				for (int c = 0; c < channels; c++) {
					out[((o * channels + c) * height + y) * width + x] =
					    values[((o * height + y) * width + x) * channels + c];
				}
			}
		}
	}
	return result;
}

// Returns the largest absolute difference between two outputs, or infinity when their shapes do
// not match or a difference is not a number, so a check against a finite tolerance fails in those
// cases. A 1 x 1000 matrix from dnn matches our 1 x 1000 x 1 x 1, because the full shape is
// compared only for four dimensions.
double LargestDifference(const KelpML::CDnnBlob& ours, const cv::Mat& theirs)
{
	const cv::Mat mine = ChannelsFirst(ours);
	// dnn gives a vector per object as a matrix (objects x values).
	if (mine.total() != theirs.total() || theirs.size[0] != mine.size[0] ||
	    (theirs.dims == 4 && theirs.size != mine.size)) {
		return std::numeric_limits<double>::infinity();
	}
	double largest = 0;
	const float* a = mine.ptr<float>();
	const float* b = theirs.ptr<float>();
	for (size_t i = 0; i < mine.total(); i++) {
		const double difference = std::abs(static_cast<double>(a[i]) - b[i]);
		// std::max(largest, NaN) would return largest and hide the NaN, so it is turned into
		// infinity, which later values cannot lower.
		largest =
		    std::isnan(difference) ? std::numeric_limits<double>::infinity() : std::max(largest, difference);
	}
	return largest;
}

// Starts both networks with a source named "input" holding a random image, drawn before any
// weights. The same image is kept in dnn's order in CvInput.
CTwinBuilder::CTwinBuilder(int height, int width, int channelCount) : Dnn(new KelpML::CDnn(engine()))
{
	CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(engine(), "input"));
	Input =
	    KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 1, 1, height, width, channelCount);
	const std::vector<float> image = random(Input->GetDataSize(), 0.f, 1.f);
	Input->CopyFrom(image.data());
	source->SetBlob(Input);
	add(*source, {}, channelCount);
	CvInput = ChannelsFirst(*Input);
}

std::string CTwinBuilder::Conv(const std::string& name, const std::string& input, int filters, int size,
                               int stride, int padding, bool bias)
{
	const int inputChannels = channels.at(input);
	// The range shrinks with the number of weights per filter, keeping the sums moderate: 3 * 3 *
	// 64 = 576 weights give a bound of about 0.059.
	const float scale = std::sqrt(2.f / (size * size * inputChannels));
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(engine(), name.c_str()));
	conv->SetFilterHeight(size);
	conv->SetFilterWidth(size);
	conv->SetFilterCount(filters);
	conv->SetStrideHeight(stride);
	conv->SetStrideWidth(stride);
	conv->SetPaddingHeight(padding);
	conv->SetPaddingWidth(padding);
	CPtr<KelpML::CDnnBlob> filter = KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, filters,
	                                                                    1, size, size, inputChannels);
	filter->CopyFrom(random(filter->GetDataSize(), -scale, scale).data());
	conv->SetFilterData(filter);
	// Free terms are drawn only with a bias, so switching it changes the random numbers of every
	// later draw.
	if (bias) {
		conv->SetFreeTermData(vectorBlob(random(filters, -0.1f, 0.1f)));
	}
	return add(*conv, {input}, filters);
}

std::string CTwinBuilder::BatchNorm(const std::string& name, const std::string& input)
{
	const int c = channels.at(input);
	CPtr<KelpML::CBatchNormalizationLayer> bn(new KelpML::CBatchNormalizationLayer(engine(), name.c_str()));
	// Separate statements fix the order of the draws; as arguments of one call they could be
	// evaluated in any order and give other weights. The variance stays at 0.5 or above, away from
	// zero.
	bn->SetScaleData(vectorBlob(random(c, 0.5f, 1.5f)));
	bn->SetBiasData(vectorBlob(random(c, -0.1f, 0.1f)));
	bn->SetMeanData(vectorBlob(random(c, -0.1f, 0.1f)));
	bn->SetVarianceData(vectorBlob(random(c, 0.5f, 1.5f)));
	return add(*bn, {input}, c);
}

std::string CTwinBuilder::Relu(const std::string& name, const std::string& input)
{
	CPtr<KelpML::CReLULayer> relu(new KelpML::CReLULayer(engine(), name.c_str()));
	return add(*relu, {input}, channels.at(input));
}

std::string CTwinBuilder::MaxPool(const std::string& name, const std::string& input, int size, int stride,
                                  int padding)
{
	CPtr<KelpML::CMaxPoolingLayer> pool(new KelpML::CMaxPoolingLayer(engine(), name.c_str()));
	pool->SetFilterHeight(size);
	pool->SetFilterWidth(size);
	pool->SetStrideHeight(stride);
	pool->SetStrideWidth(stride);
	pool->SetPaddingHeight(padding);
	pool->SetPaddingWidth(padding);
	return add(*pool, {input}, channels.at(input));
}

std::string CTwinBuilder::Sum(const std::string& name, const std::string& first, const std::string& second)
{
	CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(engine(), name.c_str()));
	// Both inputs need the same shape; the first stands for both in the channel record.
	return add(*sum, {first, second}, channels.at(first));
}

std::string CTwinBuilder::GlobalMeanPool(const std::string& name, const std::string& input)
{
	CPtr<KelpML::CGlobalMeanPoolingLayer> pool(new KelpML::CGlobalMeanPoolingLayer(engine(), name.c_str()));
	return add(*pool, {input}, channels.at(input));
}

std::string CTwinBuilder::FullyConnected(const std::string& name, const std::string& input, int elements)
{
	// The channel count equals the input size only when each channel holds one value, as after
	// GlobalMeanPool.
	const int inputSize = channels.at(input);
	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(engine(), name.c_str()));
	fc->SetNumberOfElements(elements);
	CPtr<KelpML::CDnnBlob> weights =
	    KelpML::CDnnBlob::CreateDataBlob(engine(), KelpML::CT_Float, elements, 1, inputSize);
	weights->CopyFrom(random(elements * inputSize, -0.05f, 0.05f).data());
	fc->SetWeightsData(weights);
	fc->SetFreeTermData(vectorBlob(random(elements, -0.1f, 0.1f)));
	return add(*fc, {input}, elements);
}

std::string CTwinBuilder::Softmax(const std::string& name, const std::string& input)
{
	CPtr<KelpML::CSoftmaxLayer> softmax(new KelpML::CSoftmaxLayer(engine(), name.c_str()));
	return add(*softmax, {input}, channels.at(input));
}

void CTwinBuilder::Output(const std::string& input)
{
	CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(engine(), "output"));
	// This reaches the sink branch of CDnnTwin::Add, which sets OutputName. The channel count is 0
	// because a sink feeds no other layer.
	add(*sink, {input}, 0);
}

// Uniform values from low up to, but not including, high. All calls advance one generator, so the
// order of layers determines their weights.
std::vector<float> CTwinBuilder::random(int count, float low, float high)
{
	std::uniform_real_distribution<float> distribution(low, high);
	std::vector<float> values(count);
	for (float& value : values) {
		value = distribution(generator);
	}
	return values;
}

CPtr<KelpML::CDnnBlob> CTwinBuilder::vectorBlob(const std::vector<float>& values)
{
	CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateVector(engine(), KelpML::CT_Float, static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

// Completes a layer in both networks. Links come first because CDnnTwin::Add reads the input names
// from the layer, and the caller must have set the weights already, because Add copies them. The
// recorded channel count lets later layers size their own weights from this one's name.
std::string CTwinBuilder::add(KelpML::CBaseLayer& layer, const std::vector<std::string>& inputs,
                              int outputChannels)
{
	for (size_t i = 0; i < inputs.size(); i++) {
		layer.Connect(static_cast<int>(i), inputs[i].c_str());
	}
	Dnn->AddLayer(layer);
	CDnnTwin::Add(layer);
	const std::string name = layer.GetName();
	channels[name] = outputChannels;
	return name;
}

// Padding of size / 2 keeps the sides for odd sizes at stride 1. The bias is left out since the
// batch normalization has a shift of its own. With relu false the caller gets the normalized
// output, to be summed before the activation.
std::string ConvBnRelu(CTwinBuilder& b, const std::string& name, const std::string& input, int filters,
                       int size, int stride, bool relu)
{
	const std::string conv = b.Conv(name, input, filters, size, stride, size / 2, false);
	const std::string bn = b.BatchNorm(name + "_bn", conv);
	return relu ? b.Relu(name + "_relu", bn) : bn;
}

// From a 224 x 224 input the stem gives 112, the pooling 56, and the four stages 56, 28, 14 and 7,
// with 64 to 512 channels. Global pooling then leaves 512 values for the fully connected layer.
void BuildResNet18(CTwinBuilder& b)
{
	std::string x = ConvBnRelu(b, "stem", "input", 64, 7, 2);
	x = b.MaxPool("stem_pool", x, 3, 2, 1);
	int channels = 64;
	const int widths[] = {64, 128, 256, 512};
	for (int stage = 0; stage < 4; stage++) {
		for (int block = 0; block < 2; block++) {
			const std::string prefix = "s" + std::to_string(stage) + "b" + std::to_string(block);
			// Stages 1 to 3 halve the sides in their first block; the other blocks keep them.
			const int stride = stage > 0 && block == 0 ? 2 : 1;
			std::string shortcut = x;
			// The shortcut must match the block's shape for the sum. At the start of stage 1, the
			// 3 x 3 path gives (56 + 2 - 3) / 2 + 1 = 28 and the 1 x 1 shortcut (56 - 1) / 2 + 1 =
			// 28, both with 128 channels.
			if (stride != 1 || channels != widths[stage]) {
				shortcut = ConvBnRelu(b, prefix + "_down", x, widths[stage], 1, stride, false);
			}
			std::string y = ConvBnRelu(b, prefix + "_a", x, widths[stage], 3, stride);
			y = ConvBnRelu(b, prefix + "_b", y, widths[stage], 3, 1, false);
			x = b.Relu(prefix + "_out", b.Sum(prefix + "_sum", y, shortcut));
			channels = widths[stage];
		}
	}
	x = b.GlobalMeanPool("pool", x);
	x = b.FullyConnected("fc", x, 1000);
	b.Output(b.Softmax("softmax", x));
}

} // namespace TwinNetworks
