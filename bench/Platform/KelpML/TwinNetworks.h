/*
 * Builds a KelpML network and an OpenCV dnn network side by side: each layer method of
 * CTwinBuilder configures our layer, links it into Dnn through ours(), and adds its counterpart to
 * Net through theirs(). Layers are linked by name: a method takes the names of its inputs and
 * returns its own, which the caller passes on. The builder remembers the dnn id and channel count
 * of what it has added, so a layer can only read from "input" or from layers added earlier, and
 * Output comes last. Images and filters are channels last on our side and channels first for
 * OpenCV, so they are reordered on the way.
 */
#pragma once
// One network built twice from the same random weights, layer by layer: on our CPU engine
// (KelpML) and as OpenCV's dnn network, for benchmarks that compare the two. And a ResNet-18-like
// network built so.

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace TwinNetworks {

using LObj::CPtr;

inline KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

// Copies the values into a vector blob, the form in which free terms and batch normalization data
// are handed to our layers.
inline CPtr<KelpML::CDnnBlob> vectorBlob(const std::vector<float>& values)
{
	CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateVector(engine(), KelpML::CT_Float, static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

// A cv::Mat built on a pointer only wraps it, and wants it non-const; clone() gives the result its
// own memory, so it outlives the vector.
inline cv::Mat rowOf(const std::vector<float>& values)
{
	return cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
}

// Builds one network twice, ours and OpenCV's, layer by layer from the same random weights.
class CTwinBuilder
{
public:
	CPtr<KelpML::CDnn> Dnn{new KelpML::CDnn(engine())};
	cv::dnn::Net Net;

	explicit CTwinBuilder(int height, int width, int channels)
	    : height(height), width(width), channels(channels)
	{
		CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(engine(), "input"));
		Input =
		    KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 1, 1, height, width, channels);
		std::vector<float> image = random(Input->GetDataSize(), 0.f, 1.f);
		Input->CopyFrom(image.data());
		source->SetBlob(Input);
		Dnn->AddLayer(*source);
		// dnn keeps layer id 0 for the network's input, so layers that read "input" connect to it.
		ids["input"] = 0;
		channelCount["input"] = channels;
		const int shape[] = {1, channels, height, width};
		CvInput.create(4, shape, CV_32F);
		// Reorders (y, x, channel) to (channel, y, x). At 224 x 224 x 3, the value for y = 1, x =
		// 2, c = 1 moves from (1 * 224 + 2) * 3 + 1 = 679 to (1 * 224 + 1) * 224 + 2 = 50402.
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				for (int c = 0; c < channels; c++) {
					CvInput.ptr<float>()[(c * height + y) * width + x] =
					    image[(y * width + x) * channels + c];
				}
			}
		}
	}

	CPtr<KelpML::CDnnBlob> Input;
	cv::Mat CvInput;

	std::string Conv(const std::string& name, const std::string& input, int filters, int size, int stride,
	                 int padding, bool bias)
	{
		const int inputChannels = channelCount.at(input);
		// The range narrows as more inputs feed one output value, which keeps the sums moderate: a
		// 7 x 7 filter over 3 channels has 147 weights and draws them from about -0.117 to 0.117.
		const float scale = std::sqrt(2.f / (size * size * inputChannels));
		const std::vector<float> weights = random(filters * size * size * inputChannels, -scale, scale);
		// Drawn even when bias is false, so switching the bias does not shift the random numbers
		// that later layers get.
		const std::vector<float> freeTerms = random(filters, -0.1f, 0.1f);
		CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(engine(), name.c_str()));
		conv->SetFilterHeight(size);
		conv->SetFilterWidth(size);
		conv->SetFilterCount(filters);
		conv->SetStrideHeight(stride);
		conv->SetStrideWidth(stride);
		conv->SetPaddingHeight(padding);
		conv->SetPaddingWidth(padding);
		CPtr<KelpML::CDnnBlob> filter = KelpML::CDnnBlob::Create2DImageBlob(
		    engine(), KelpML::CT_Float, filters, 1, size, size, inputChannels);
		filter->CopyFrom(weights.data());
		conv->SetFilterData(filter);
		if (bias) {
			conv->SetFreeTermData(vectorBlob(freeTerms));
		}
		ours(*conv, {input});

		cv::dnn::LayerParams params;
		params.set("kernel_size", size);
		params.set("stride", stride);
		params.set("pad", padding);
		params.set("num_output", filters);
		params.set("bias_term", bias);
		const int shape[] = {filters, inputChannels, size, size};
		cv::Mat cvWeights(4, shape, CV_32F);
		// From (filter, y, x, channel) to (filter, channel, y, x). With size 3 and 64 input
		// channels, f = 0, y = 1, x = 2, c = 5 moves from (1 * 3 + 2) * 64 + 5 = 325 to (5 * 3 +
		// 1) * 3 + 2 = 50.
		for (int f = 0; f < filters; f++) {
			for (int y = 0; y < size; y++) {
				for (int x = 0; x < size; x++) {
					for (int c = 0; c < inputChannels; c++) {
						cvWeights.ptr<float>()[((f * inputChannels + c) * size + y) * size + x] =
						    weights[((f * size + y) * size + x) * inputChannels + c];
					}
				}
			}
		}
		params.blobs.push_back(cvWeights);
		// dnn expects the second blob exactly when bias_term is true, so both follow the same
		// flag.
		if (bias) {
			params.blobs.push_back(rowOf(freeTerms));
		}
		theirs(name, "Convolution", params, {input});
		channelCount[name] = filters;
		return name;
	}

	std::string BatchNorm(const std::string& name, const std::string& input)
	{
		const int c = channelCount.at(input);
		const std::vector<float> scale = random(c, 0.5f, 1.5f), shift = random(c, -0.1f, 0.1f);
		// The variance stays at 0.5 or above, well away from a division by nearly zero.
		const std::vector<float> mean = random(c, -0.1f, 0.1f), variance = random(c, 0.5f, 1.5f);
		CPtr<KelpML::CBatchNormalizationLayer> bn(
		    new KelpML::CBatchNormalizationLayer(engine(), name.c_str()));
		bn->SetScaleData(vectorBlob(scale));
		bn->SetBiasData(vectorBlob(shift));
		bn->SetMeanData(vectorBlob(mean));
		bn->SetVarianceData(vectorBlob(variance));
		ours(*bn, {input});
		cv::dnn::LayerParams params;
		// No epsilon is set on our layer here, so this value has to equal our layer's default for
		// the two to compute the same.
		params.set("eps", 1e-5f);
		params.set("has_weight", true);
		params.set("has_bias", true);
		// dnn identifies these blobs by position: mean, variance, weight, bias.
		params.blobs = {rowOf(mean), rowOf(variance), rowOf(scale), rowOf(shift)};
		theirs(name, "BatchNorm", params, {input});
		channelCount[name] = c;
		return name;
	}

	std::string Relu(const std::string& name, const std::string& input)
	{
		CPtr<KelpML::CReLULayer> relu(new KelpML::CReLULayer(engine(), name.c_str()));
		ours(*relu, {input});
		cv::dnn::LayerParams params;
		theirs(name, "ReLU", params, {input});
		channelCount[name] = channelCount.at(input);
		return name;
	}

	std::string MaxPool(const std::string& name, const std::string& input, int size, int stride, int padding)
	{
		CPtr<KelpML::CMaxPoolingLayer> pool(new KelpML::CMaxPoolingLayer(engine(), name.c_str()));
		pool->SetFilterHeight(size);
		pool->SetFilterWidth(size);
		pool->SetStrideHeight(stride);
		pool->SetStrideWidth(stride);
		pool->SetPaddingHeight(padding);
		pool->SetPaddingWidth(padding);
		ours(*pool, {input});
		cv::dnn::LayerParams params;
		params.set("pool", "max");
		params.set("kernel_size", size);
		params.set("stride", stride);
		params.set("pad", padding);
		theirs(name, "Pooling", params, {input});
		channelCount[name] = channelCount.at(input);
		return name;
	}

	// Adds two inputs elementwise. They need the same shape; the channel count is taken from the
	// first.
	std::string Sum(const std::string& name, const std::string& first, const std::string& second)
	{
		CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(engine(), name.c_str()));
		ours(*sum, {first, second});
		cv::dnn::LayerParams params;
		params.set("operation", "sum");
		theirs(name, "Eltwise", params, {first, second});
		channelCount[name] = channelCount.at(first);
		return name;
	}

	// Reduces each channel to one value, so the result holds as many values per image as it has
	// channels. FullyConnected relies on that.
	std::string GlobalMeanPool(const std::string& name, const std::string& input)
	{
		CPtr<KelpML::CGlobalMeanPoolingLayer> pool(
		    new KelpML::CGlobalMeanPoolingLayer(engine(), name.c_str()));
		ours(*pool, {input});
		cv::dnn::LayerParams params;
		params.set("pool", "ave");
		params.set("global_pooling", true);
		theirs(name, "Pooling", params, {input});
		channelCount[name] = channelCount.at(input);
		return name;
	}

	// Takes the channel count as the input's whole size, which holds only when each channel is a
	// single value, as after GlobalMeanPool. With 512 channels and 1000 elements it draws 512000
	// weights, one row per element, and both sides take them in that order.
	std::string FullyConnected(const std::string& name, const std::string& input, int elements)
	{
		const int inputSize = channelCount.at(input);
		const std::vector<float> weights = random(elements * inputSize, -0.05f, 0.05f);
		const std::vector<float> freeTerms = random(elements, -0.1f, 0.1f);
		CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(engine(), name.c_str()));
		fc->SetNumberOfElements(elements);
		CPtr<KelpML::CDnnBlob> weightsBlob =
		    KelpML::CDnnBlob::CreateDataBlob(engine(), KelpML::CT_Float, elements, 1, inputSize);
		weightsBlob->CopyFrom(weights.data());
		fc->SetWeightsData(weightsBlob);
		fc->SetFreeTermData(vectorBlob(freeTerms));
		ours(*fc, {input});
		cv::dnn::LayerParams params;
		params.set("num_output", elements);
		params.set("bias_term", true);
		params.blobs = {cv::Mat(elements, inputSize, CV_32F, const_cast<float*>(weights.data())).clone(),
		                rowOf(freeTerms)};
		theirs(name, "InnerProduct", params, {input});
		channelCount[name] = elements;
		return name;
	}

	std::string Softmax(const std::string& name, const std::string& input)
	{
		CPtr<KelpML::CSoftmaxLayer> softmax(new KelpML::CSoftmaxLayer(engine(), name.c_str()));
		ours(*softmax, {input});
		cv::dnn::LayerParams params;
		theirs(name, "Softmax", params, {input});
		channelCount[name] = channelCount.at(input);
		return name;
	}

	// Our network needs a sink layer to read the result from; dnn can return the output of a layer
	// by name, so for Net only the name is kept.
	void Output(const std::string& input)
	{
		CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(engine(), "output"));
		ours(*sink, {input});
		OutputName = input;
	}

	std::string OutputName;

private:
	int height;
	int width;
	int channels;
	// The fixed seed makes the weights repeatable for the same sequence of calls. Inserting a
	// layer that draws weights changes those of the layers after it.
	std::mt19937 generator{7};
	// Layer name to dnn layer id, needed because Net is connected by id here and Dnn by name.
	std::map<std::string, int> ids;
	// Layer name to its number of output channels, from which Conv, BatchNorm and FullyConnected
	// size their weights.
	std::map<std::string, int> channelCount;

	std::vector<float> random(int count, float low, float high)
	{
		std::uniform_real_distribution<float> distribution(low, high);
		std::vector<float> values(count);
		for (float& value : values) {
			value = distribution(generator);
		}
		return values;
	}

	// Input number i of the layer is linked to inputs[i], so the order of the names is the order
	// of the layer's inputs.
	void ours(KelpML::CBaseLayer& layer, const std::vector<std::string>& inputs)
	{
		for (size_t i = 0; i < inputs.size(); i++) {
			layer.Connect(static_cast<int>(i), inputs[i].c_str());
		}
		Dnn->AddLayer(layer);
	}

	// Each input is output 0 of an earlier layer. An input name that was not added before makes
	// ids.at throw std::out_of_range.
	void theirs(const std::string& name, const char* type, cv::dnn::LayerParams& params,
	            const std::vector<std::string>& inputs)
	{
		const int id = Net.addLayer(name, type, params);
		for (size_t i = 0; i < inputs.size(); i++) {
			Net.connect(ids.at(inputs[i]), 0, id, static_cast<int>(i));
		}
		ids[name] = id;
	}
};

// Padding of size / 2 keeps height and width for odd sizes at stride 1: 1 gives 0, 3 gives 1, 7
// gives 3. The convolution has no bias because the batch normalization adds its own shift. Without
// relu the normalized layer's name is returned, so a sum can come before the activation.
inline std::string convBnRelu(CTwinBuilder& b, const std::string& name, const std::string& input, int filters,
                              int size, int stride, bool relu = true)
{
	const std::string conv = b.Conv(name, input, filters, size, stride, size / 2, false);
	const std::string bn = b.BatchNorm(name + "_bn", conv);
	return relu ? b.Relu(name + "_relu", bn) : bn;
}

// Input 'input', output 'output' (softmax over 1000 classes).
inline void buildResNet18(CTwinBuilder& b)
{
	std::string x = convBnRelu(b, "stem", "input", 64, 7, 2);
	x = b.MaxPool("stem_pool", x, 3, 2, 1);
	int channels = 64;
	const int widths[] = {64, 128, 256, 512};
	for (int stage = 0; stage < 4; stage++) {
		for (int block = 0; block < 2; block++) {
			const std::string prefix = "s" + std::to_string(stage) + "b" + std::to_string(block);
			// Only the first block of stages 1 to 3 halves the resolution.
			const int stride = stage > 0 && block == 0 ? 2 : 1;
			std::string shortcut = x;
			// The sum needs equal shapes, so the shortcut gets a 1 x 1 convolution where the block
			// changes them. Stage 0 goes from 64 to 64 channels at stride 1 and uses x itself; the
			// first block of stage 1 goes from 64 to 128 at stride 2 and needs the convolution.
			if (stride != 1 || channels != widths[stage]) {
				shortcut = convBnRelu(b, prefix + "_down", x, widths[stage], 1, stride, false);
			}
			std::string y = convBnRelu(b, prefix + "_a", x, widths[stage], 3, stride);
			y = convBnRelu(b, prefix + "_b", y, widths[stage], 3, 1, false);
			x = b.Relu(prefix + "_out", b.Sum(prefix + "_sum", y, shortcut));
			// From here x has the stage's width, so the second block finds equal channels and
			// keeps the plain shortcut.
			channels = widths[stage];
		}
	}
	x = b.GlobalMeanPool("pool", x);
	x = b.FullyConnected("fc", x, 1000);
	b.Output(b.Softmax("softmax", x));
}

} // namespace TwinNetworks
