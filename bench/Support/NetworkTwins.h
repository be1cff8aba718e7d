#pragma once
// OpenCV's dnn twin of a network on our CPU engine (KelpML), for benchmarks that compare the two: each
// of our layers becomes the dnn layer that computes the same with the same weights, so that a trained
// network loaded from a file and one built here from random weights are translated alike. And a
// builder of such networks, layer by layer, with a ResNet-18-like network built so.

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/Dnn.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace TwinNetworks {

// The dnn network that mirrors ours. Blobs are laid out channels first in dnn (objects, channels,
// height, width) and channels last in ours (objects, height, width, channels).
class CDnnTwin
{
public:
	cv::dnn::Net Net;
	// The layer that feeds our sink: what forward() is asked for.
	std::string OutputName;

	// Adds the twin of one of our layers, whose inputs have their twins already; each source layer
	// becomes an input of the network of its name. A layer of a kind without a twin raises
	// std::invalid_argument.
	void Add(const KelpML::CBaseLayer& layer);

private:
	std::map<std::string, int> ids;
	// The network's inputs: the outputs of its input layer, in the order of our sources.
	std::vector<std::string> inputs;

	void addLayer(const std::string& name, const char* type, cv::dnn::LayerParams& params,
	              const KelpML::CBaseLayer& layer);
};

// The twin of a whole network, its layers taken in an order where each follows those that feed it.
CDnnTwin TwinOf(const KelpML::CDnn& dnn);

// Our blob in dnn's layout (objects, channels, height, width; depth 1).
cv::Mat ChannelsFirst(const KelpML::CDnnBlob& blob);
// The largest absolute difference between our blob and dnn's; infinity when their shapes differ.
double LargestDifference(const KelpML::CDnnBlob& ours, const cv::Mat& theirs);

// Builds a network on our engine layer by layer from seeded random weights, and its twin with it.
// Each method returns the name of the layer it added.
class CTwinBuilder : public CDnnTwin
{
public:
	LObj::CPtr<KelpML::CDnn> Dnn;
	// The same random image for both: ours in the source layer, and dnn's.
	LObj::CPtr<KelpML::CDnnBlob> Input;
	cv::Mat CvInput;

	// The source layer is named "input".
	CTwinBuilder(int height, int width, int channels);

	std::string Conv(const std::string& name, const std::string& input, int filters, int size, int stride,
	                 int padding, bool bias);
	std::string BatchNorm(const std::string& name, const std::string& input);
	std::string Relu(const std::string& name, const std::string& input);
	std::string MaxPool(const std::string& name, const std::string& input, int size, int stride, int padding);
	std::string Sum(const std::string& name, const std::string& first, const std::string& second);
	std::string GlobalMeanPool(const std::string& name, const std::string& input);
	std::string FullyConnected(const std::string& name, const std::string& input, int elements);
	std::string Softmax(const std::string& name, const std::string& input);
	// The sink, named "output".
	void Output(const std::string& input);

private:
	std::mt19937 generator{7};
	std::map<std::string, int> channels;

	std::vector<float> random(int count, float low, float high);
	LObj::CPtr<KelpML::CDnnBlob> vectorBlob(const std::vector<float>& values);
	std::string add(KelpML::CBaseLayer& layer, const std::vector<std::string>& inputs, int outputChannels);
};

// Convolution, batch normalisation and, unless told otherwise, ReLU; padding keeps the side.
std::string ConvBnRelu(CTwinBuilder& b, const std::string& name, const std::string& input, int filters,
                       int size, int stride, bool relu = true);

// Input "input", output "output" (softmax over 1000 classes).
void BuildResNet18(CTwinBuilder& b);

} // namespace TwinNetworks
