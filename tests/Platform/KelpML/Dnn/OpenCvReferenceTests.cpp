// A small network built in code equals the same network built layer by layer in OpenCV's dnn
// module from the same weights.

#include "DnnTestTools.h"

#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

using namespace KelpMLTests;
using LObj::CPtr;

namespace {

// Channels-last (h, w, c) values of each object as an OpenCV blob (n, c, h, w).
cv::Mat toNchw(const std::vector<float>& values, int n, int h, int w, int c)
{
	// OpenCV takes the sizes from the slowest to the fastest running dimension, so channels come
	// before height and width.
	const int shape[] = {n, c, h, w};
	cv::Mat blob(4, shape, CV_32F);
	float* out = blob.ptr<float>();
	for (int o = 0; o < n; o++) {
		for (int y = 0; y < h; y++) {
			for (int x = 0; x < w; x++) {
				for (int ch = 0; ch < c; ch++) {
					// Each index is built up dimension by dimension in its own order. With h = 2,
					// w = 2, c = 3, the value of object 0 at y = 1, x = 0, channel 2 moves from (1
					// * 2 + 0) * 3 + 2 = 8 to (2 * 2 + 1) * 2 + 0 = 10.
					out[((o * c + ch) * h + y) * w + x] = values[((o * h + y) * w + x) * c + ch];
				}
			}
		}
	}
	return blob;
}

cv::Mat rowOf(const std::vector<float>& values)
{
	// A Mat made over outside memory does not own it, so the clone is what lets the result outlive
	// the vector. The const_cast is harmless because the data is just read for the copy.
	return cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
}

std::vector<float> valuesOf(const cv::Mat& mat)
{
	// Flattens to one row of one channel, so total() counts all the floats whatever shape the
	// layer output had.
	const cv::Mat flat = mat.reshape(1, 1);
	return std::vector<float>(flat.ptr<float>(), flat.ptr<float>() + flat.total());
}

TEST(OpenCvReferenceTest, SmallNetworkMatchesOpenCv)
{
	// This setting holds for the whole process, not just for this test.
	cv::setNumThreads(1);
	std::mt19937 random(21);
	// Height and width differ, so swapping the two axes anywhere would change the result.
	const int batch = 2, h = 12, w = 10, c = 3, filters = 8, classes = 5;
	// The pooling has size 2 and stride 2 and the convolution keeps its input size, so 12 x 10
	// becomes 6 x 5.
	const int pooledH = h / 2, pooledW = w / 2;

	const std::vector<float> image = RandomValues(random, batch * h * w * c);
	const std::vector<float> filter = RandomValues(random, filters * 3 * 3 * c, -0.5f, 0.5f);
	const std::vector<float> convBias = RandomValues(random, filters);
	const std::vector<float> scale = RandomValues(random, filters, 0.5f, 1.5f);
	const std::vector<float> shift = RandomValues(random, filters);
	const std::vector<float> mean = RandomValues(random, filters);
	// Kept well above zero, since normalization divides by the root of the variance.
	const std::vector<float> variance = RandomValues(random, filters, 0.2f, 2.f);
	// 6 * 5 * 8 = 240 inputs for each class.
	const int fcInput = pooledH * pooledW * filters;
	const std::vector<float> fcWeights = RandomValues(random, classes * fcInput, -0.1f, 0.1f);
	const std::vector<float> fcBias = RandomValues(random, classes);

	// Our network.
	const auto vector = [](const std::vector<float>& values) {
		return BlobOf(MakeDesc({1, 1, 1, 1, 1, 1, static_cast<int>(values.size())}), values);
	};
	CPtr<KelpML::CDnn> dnn(new KelpML::CDnn(Engine()));
	CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(Engine(), "image"));
	source->SetBlob(BlobOf(MakeDesc({1, batch, 1, h, w, 1, c}), image));
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(Engine(), "conv"));
	conv->SetFilterHeight(3);
	conv->SetFilterWidth(3);
	conv->SetFilterCount(filters);
	// Padding 1 around a 3 x 3 filter keeps the image size, which pooledH and pooledW rely on.
	conv->SetPaddingHeight(1);
	conv->SetPaddingWidth(1);
	conv->SetFilterData(BlobOf(MakeDesc({filters, 1, 1, 3, 3, 1, c}), filter));
	conv->SetFreeTermData(vector(convBias));
	conv->Connect(*source);
	CPtr<KelpML::CBatchNormalizationLayer> bn(new KelpML::CBatchNormalizationLayer(Engine(), "bn"));
	bn->SetScaleData(vector(scale));
	bn->SetBiasData(vector(shift));
	bn->SetMeanData(vector(mean));
	bn->SetVarianceData(vector(variance));
	// Must equal the eps given to OpenCV below, or the two normalizations differ.
	bn->SetEpsilon(1e-5f);
	bn->Connect(*conv);
	CPtr<KelpML::CReLULayer> relu(new KelpML::CReLULayer(Engine(), "relu"));
	relu->Connect(*bn);
	CPtr<KelpML::CMaxPoolingLayer> pool(new KelpML::CMaxPoolingLayer(Engine(), "pool"));
	pool->SetFilterHeight(2);
	pool->SetFilterWidth(2);
	pool->SetStrideHeight(2);
	pool->SetStrideWidth(2);
	pool->Connect(*relu);
	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(Engine(), "fc"));
	fc->SetNumberOfElements(classes);
	// The pooled map is taken as one flat row of 240 values with the channel running fastest, so
	// each row of weights follows that order.
	fc->SetWeightsData(BlobOf(MakeDesc({classes, 1, 1, 1, 1, 1, fcInput}), fcWeights));
	fc->SetFreeTermData(vector(fcBias));
	fc->Connect(*pool);
	CPtr<KelpML::CSoftmaxLayer> softmax(new KelpML::CSoftmaxLayer(Engine(), "softmax"));
	softmax->Connect(*fc);
	CPtr<KelpML::CSinkLayer> logits(new KelpML::CSinkLayer(Engine(), "logits"));
	// Softmax does not change when the same amount is added to all its inputs. Reading the logits
	// as well catches such a difference.
	logits->Connect(*fc);
	CPtr<KelpML::CSinkLayer> probabilities(new KelpML::CSinkLayer(Engine(), "probabilities"));
	probabilities->Connect(*softmax);
	// The layers were connected to each other first; the network still has to be given every one
	// of them before it runs.
	for (KelpML::CBaseLayer* layer : std::initializer_list<KelpML::CBaseLayer*>{
	         source.Ptr(), conv.Ptr(), bn.Ptr(), relu.Ptr(), pool.Ptr(), fc.Ptr(), softmax.Ptr(),
	         logits.Ptr(), probabilities.Ptr()}) {
		dnn->AddLayer(*layer);
	}
	dnn->RunOnce();

	// The same in OpenCV: weights moved to its channels-first order.
	cv::dnn::Net net;
	cv::dnn::LayerParams convParams;
	convParams.set("kernel_h", 3);
	convParams.set("kernel_w", 3);
	convParams.set("pad_h", 1);
	convParams.set("pad_w", 1);
	convParams.set("num_output", filters);
	convParams.set("bias_term", true);
	// The filters take the place of objects, so the same reordering turns (filter, y, x, channel)
	// into (filter, channel, y, x).
	convParams.blobs.push_back(toNchw(filter, filters, 3, 3, c));
	convParams.blobs.push_back(rowOf(convBias));
	// Each layer added this way reads the one added before it, the first one the network input, so
	// the order of these calls is the structure of the network.
	net.addLayerToPrev("conv", "Convolution", convParams);
	cv::dnn::LayerParams bnParams;
	bnParams.set("eps", 1e-5f);
	bnParams.set("has_weight", true);
	bnParams.set("has_bias", true);
	// OpenCV tells these blobs apart by position alone: mean, variance, scale, shift. That is not
	// the order in which our layer's setters are called.
	bnParams.blobs = {rowOf(mean), rowOf(variance), rowOf(scale), rowOf(shift)};
	net.addLayerToPrev("bn", "BatchNorm", bnParams);
	cv::dnn::LayerParams reluParams;
	net.addLayerToPrev("relu", "ReLU", reluParams);
	cv::dnn::LayerParams poolParams;
	poolParams.set("pool", "max");
	poolParams.set("kernel_size", 2);
	poolParams.set("stride", 2);
	net.addLayerToPrev("pool", "Pooling", poolParams);
	cv::dnn::LayerParams fcParams;
	fcParams.set("num_output", classes);
	fcParams.set("bias_term", true);
	// Our weight rows run over (y, x, channel); OpenCV's over (channel, y, x).
	cv::Mat cvWeights(classes, fcInput, CV_32F);
	for (int e = 0; e < classes; e++) {
		const std::vector<float> row(fcWeights.begin() + e * fcInput, fcWeights.begin() + (e + 1) * fcInput);
		// A row of weights is treated as a single 6 x 5 object with 8 channels. Its first 8
		// entries, the channels at position (0, 0), end up 30 apart, at 0, 30, 60 and so on.
		const cv::Mat moved = toNchw(row, 1, pooledH, pooledW, filters).reshape(1, 1);
		// The row already has the right size and type, so copyTo writes into the memory of
		// cvWeights and allocates nothing new.
		moved.copyTo(cvWeights.row(e));
	}
	fcParams.blobs = {cvWeights, rowOf(fcBias)};
	net.addLayerToPrev("fc", "InnerProduct", fcParams);
	cv::dnn::LayerParams softmaxParams;
	net.addLayerToPrev("softmax", "Softmax", softmaxParams);
	// Pins the reference to OpenCV's own CPU code, whatever other backends its build offers.
	net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
	net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	net.setInput(toNchw(image, batch, h, w, c));
	std::vector<cv::Mat> outputs;
	// The outputs come in the order of the names, logits first, which the indexes below depend on.
	net.forward(outputs, std::vector<cv::String>{"fc", "softmax"});

	const std::vector<float> cvLogits = valuesOf(outputs[0]);
	const std::vector<float> cvProbabilities = valuesOf(outputs[1]);
	// ExpectClose compares with a tolerance and takes its expected values as doubles, hence the
	// conversion.
	ExpectClose(ValuesOf(*logits->GetBlob()), std::vector<double>(cvLogits.begin(), cvLogits.end()),
	            "logits");
	ExpectClose(ValuesOf(*probabilities->GetBlob()),
	            std::vector<double>(cvProbabilities.begin(), cvProbabilities.end()), "probabilities");
}

} // namespace
