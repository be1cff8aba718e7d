#pragma once
// The neutral form of a trained network that the training scripts write: a JSON file
//   {"format": "neutral-cnn", "version": 1, "blobs": "NAME.weights",
//    "inputs": [{"name": "image", "channels": 1}],
//    "layers": [{"name": "c1", "type": "conv", "inputs": ["image"], <settings>,
//                "params": {"weight": {"offset": 0, "shape": [8, 1, 3, 3]}, ...}}, ...],
//    "outputs": [{"name": "mask", "input": "c4"}],
//    "filler": {"input": "image", "channels": [0], "scale": [0.0039], "delta": [0], "size": [0, 0]},
//    "metaparams": {"MaxImageSide": "2048"}}
// (a network of several image inputs lists a filler for each: "fillers": [{"input": ...}, ...])
// or, for metaparameters of a class of the module, the fields of its archive after the version:
//    "metaparams_record": {"class": "Image.Analysis.FindText.CRAFTMetaparams", "version": 0,
//                          "fields": [["int32", 1024], ["int32", 16], ["double", 0.3]]}
//    (field kinds "int32", "float32", "double", "bool" with true or false, "uint8", "string",
//    "string8")
// A filler of a class of the module is made by its registered name from its archive's fields, for
// fillers stored without a version:
//    "filler": {"input": "image", "record": {"class": "StampCleanerBlobFiller",
//                                            "fields": [["int32", 4], ["uint8", 255]]}}
// and the network's per-layer settings (text values, which fillers read when a file is loaded) are
//    "layer_settings": {"image": {"SourceBlobFillerParams": {"TopDelta": "4"}}}
// and one file of little-endian float32 values beside it, which the parameters index (offset and
// shape in values). Parameters keep torch's layouts (filters O x I x H x W, and so on): the exporter
// converts them. Every layout rule is the exporter's, so the Python side only dumps tensors.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace CnnExport {

// A neutral file that cannot be read or that describes no valid network.
class CNeutralModelError : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

struct CNeutralTensor
{
	std::vector<int> Shape;
	std::vector<float> Values;
};

struct CNeutralLayer
{
	std::string Name;
	std::string Type;
	std::vector<std::string> Inputs;
	// Integer settings (lists as given: "kernel": [3, 3]) and real ones ("alpha": 0.1).
	std::map<std::string, std::vector<int>> Ints;
	std::map<std::string, double> Reals;
	std::map<std::string, std::string> Texts;
	std::map<std::string, CNeutralTensor> Params;

	// A pair setting ("stride": [2, 2], or 2 for both), or the default.
	std::vector<int> Pair(const std::string& key, int defaultValue) const;
	int Int(const std::string& key, int defaultValue) const;
	double Real(const std::string& key, double defaultValue) const;
	std::string Text(const std::string& key, const std::string& defaultValue) const;
	// A parameter that must be there, with the number of values it must hold.
	const CNeutralTensor& Param(const std::string& key, size_t count) const;
	const CNeutralTensor* OptionalParam(const std::string& key) const;
};

struct CNeutralInput
{
	std::string Name;
	int Channels = 1;
};

struct CNeutralOutput
{
	std::string Name;
	std::string Input;
};

// One archive field of a record: "int32", "float32", "double", "bool" (one byte; true or false in
// the file), "uint8" (one byte, 0 ... 255), "string" (a wide string) or "string8" (the object
// library's 8-bit string, as the UTF-8 bytes given).
struct CNeutralField
{
	std::string Type;
	// A bool field's value is 1 or 0.
	double Value = 0;
	// The value of a "string" or "string8" field.
	std::string Text;
};

struct CNeutralRecord
{
	// Empty for none.
	std::string Class;
	// Negative for a class stored without a version.
	int Version = 0;
	std::vector<CNeutralField> Fields;
};

struct CNeutralFiller
{
	std::string Input;
	std::vector<int> Channels{0, 1, 2};
	std::vector<float> Scale{1, 1, 1};
	std::vector<float> Delta{0, 0, 0};
	int Width = 0;
	int Height = 0;
	// A filler of this registered class instead of the general one; its class name empty otherwise.
	CNeutralRecord Record;
};

struct CNeutralLayerSetting
{
	std::string Layer;
	std::string Section;
	std::string Key;
	std::string Value;
};

struct CNeutralModel
{
	std::vector<CNeutralInput> Inputs;
	std::vector<CNeutralLayer> Layers;
	std::vector<CNeutralOutput> Outputs;
	std::vector<CNeutralFiller> Fillers;
	std::map<std::string, std::string> Metaparams;
	CNeutralRecord MetaparamsRecord;
	std::vector<CNeutralLayerSetting> LayerSettings;
};

// Reads the JSON file and the blob file it names (relative to the JSON file's folder).
CNeutralModel ReadNeutralModel(const std::filesystem::path& jsonFile);

} // namespace CnnExport
