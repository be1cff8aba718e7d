/*
 * Loads a network description, parsed by yaml-cpp, and the float32 blob file it names into a
 * CNeutralModel. ReadNeutralModel hands the path to readModel, which checks format and version,
 * then loads the blobs once so that the layers' tensors can copy their slices by offset. readLayer
 * sorts a layer's attributes by the form of their values into the maps that the CNeutralLayer
 * accessors query later. Malformed content is reported through fail as a CNeutralModelError.
 */
#include "NeutralModel.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <fstream>

namespace CnnExport {

namespace {

// Being noreturn, it lets functions such as scalar and ReadNeutralModel end in a call to it
// without returning a value.
[[noreturn]] void fail(const std::string& what)
{
	throw CNeutralModelError(what);
}

// A missing key lands here too: yaml-cpp throws on converting an undefined node, so required
// values need no separate presence check.
template <class T> T scalar(const YAML::Node& node, const std::string& what)
{
	try {
		return node.as<T>();
	} catch (const YAML::Exception&) {
		fail("bad value of " + what);
	}
}

// An empty sequence gives an empty vector. For a missing key IsSequence itself throws a YAML
// exception, which ReadNeutralModel converts.
template <class T> std::vector<T> list(const YAML::Node& node, const std::string& what)
{
	if (!node.IsSequence()) {
		fail(what + " is not a list");
	}
	std::vector<T> values;
	for (const YAML::Node& item : node) {
		values.push_back(scalar<T>(item, what));
	}
	return values;
}

std::vector<float> readBlobFile(const std::filesystem::path& file)
{
	// Opened at the end, so that tellg gives the file's size in bytes.
	std::ifstream stream(file, std::ios::binary | std::ios::ate);
	if (!stream) {
		fail("cannot open the blob file " + file.string());
	}
	const std::streamsize size = stream.tellg();
	// Also refuses a failed tellg: its -1 leaves a remainder other than zero.
	if (size % static_cast<std::streamsize>(sizeof(float)) != 0) {
		fail("the blob file " + file.string() + " is no whole number of float32 values");
	}
	std::vector<float> values(static_cast<size_t>(size) / sizeof(float));
	stream.seekg(0);
	stream.read(reinterpret_cast<char*>(values.data()), size);
	if (!stream) {
		fail("cannot read the blob file " + file.string());
	}
	return values;
}

// The offset counts float values from the start of the blobs, not bytes. An empty shape stands for
// a single value, since the count starts at 1.
CNeutralTensor readTensor(const YAML::Node& node, const std::vector<float>& blobs, const std::string& what)
{
	CNeutralTensor tensor;
	tensor.Shape = list<int>(node["shape"], what + " shape");
	const long long offset = scalar<long long>(node["offset"], what + " offset");
	long long count = 1;
	for (const int side : tensor.Shape) {
		if (side <= 0 || side > (1 << 24)) {
			fail("bad shape of " + what);
		}
		count *= side;
	}
	// The offset is held against size minus count, as adding count to a huge offset could
	// overflow. With 10 blob values and a shape of [2, 3], offset 4 passes and 5 fails.
	if (offset < 0 || count > static_cast<long long>(blobs.size()) ||
	    offset > static_cast<long long>(blobs.size()) - count) {
		fail(what + " lies outside the blob file");
	}
	tensor.Values.assign(blobs.begin() + offset, blobs.begin() + offset + count);
	return tensor;
}

CNeutralLayer readLayer(const YAML::Node& node, const std::vector<float>& blobs)
{
	CNeutralLayer layer;
	// Name and type are read ahead of the loop because the error messages below need the name,
	// wherever it stands in the file.
	layer.Name = scalar<std::string>(node["name"], "a layer name");
	layer.Type = scalar<std::string>(node["type"], "the type of " + layer.Name);
	if (node["inputs"]) {
		layer.Inputs = list<std::string>(node["inputs"], "the inputs of " + layer.Name);
	}
	for (const auto& item : node) {
		const std::string key = item.first.as<std::string>();
		const YAML::Node& value = item.second;
		const std::string what = layer.Name + "." + key;
		if (key == "name" || key == "type" || key == "inputs") {
			continue;
		} else if (key == "params") {
			for (const auto& param : value) {
				const std::string paramName = param.first.as<std::string>();
				layer.Params[paramName] = readTensor(param.second, blobs, layer.Name + "." + paramName);
			}
		} else if (value.IsSequence()) {
			// Lists are kept only as integers; a list holding 0.5 fails here.
			layer.Ints[key] = list<int>(value, what);
		} else if (value.IsScalar()) {
			int intValue = 0;
			double realValue = 0;
			// The order of the attempts matters: an integer would also decode as a double. So 3
			// goes to both Ints and Reals, 0.5 to Reals alone, and true, being no number, to Texts
			// as a string.
			if (YAML::convert<int>::decode(value, intValue)) {
				layer.Ints[key] = {intValue};
				layer.Reals[key] = intValue;
			} else if (YAML::convert<double>::decode(value, realValue)) {
				layer.Reals[key] = realValue;
			} else {
				layer.Texts[key] = value.as<std::string>();
			}
		} else {
			// Reached by a null or a nested map under any key other than params.
			fail("bad value of " + what);
		}
	}
	return layer;
}

// The fields of a record: pairs of type and value.
std::vector<CNeutralField> readFields(const YAML::Node& node)
{
	// The order of the file is kept. A text goes to the third member with the number 0; the other
	// types, bool included, become a double with an empty text.
	std::vector<CNeutralField> fields;
	for (const YAML::Node& field : node) {
		if (!field.IsSequence() || field.size() != 2) {
			fail("a record field is not a pair of type and value");
		}
		const std::string type = scalar<std::string>(field[0], "a record field type");
		if (type == "string" || type == "string8") {
			fields.push_back({type, 0, scalar<std::string>(field[1], "a string field")});
			continue;
		}
		if (type == "bool") {
			bool value = false;
			if (!YAML::convert<bool>::decode(field[1], value)) {
				fail("a bool record field holds " + field[1].as<std::string>());
			}
			fields.push_back({type, value ? 1.0 : 0.0, {}});
			continue;
		}
		if (type != "int32" && type != "float32" && type != "uint8" && type != "double") {
			fail("no such record field type: " + type);
		}
		const double value = scalar<double>(field[1], "a " + type + " field");
		// 0 and 255 pass; 256, -1 and 2.5 fail, and so does NaN, which never equals its own floor.
		if (type == "uint8" && (value < 0 || value > 255 || value != std::floor(value))) {
			fail("a uint8 field holds " + std::to_string(value));
		}
		fields.push_back({type, value, {}});
	}
	return fields;
}

CNeutralFiller readFiller(const YAML::Node& node)
{
	CNeutralFiller filler;
	filler.Input = scalar<std::string>(node["input"], "the filler input");
	// A record takes precedence: channels, scale, delta and size are not read beside it. Its
	// version is set to -1, a value that readModel refuses for the metaparameters record.
	if (node["record"]) {
		filler.Record.Class = scalar<std::string>(node["record"]["class"], "the filler class");
		filler.Record.Version = -1;
		filler.Record.Fields = readFields(node["record"]["fields"]);
		return filler;
	}
	if (node["channels"]) {
		filler.Channels = list<int>(node["channels"], "the filler channels");
	}
	if (node["scale"]) {
		filler.Scale = list<float>(node["scale"], "the filler scale");
	}
	if (node["delta"]) {
		filler.Delta = list<float>(node["delta"], "the filler delta");
	}
	if (node["size"]) {
		const std::vector<int> size = list<int>(node["size"], "the filler size");
		if (size.size() != 2) {
			fail("the filler size is not a pair");
		}
		// The pair is in the order width, height.
		filler.Width = size[0];
		filler.Height = size[1];
	}
	return filler;
}

} // namespace

// A single number serves for both sides: 3 gives {3, 3}. A missing key gives the default twice,
// and a list of any length but one or two fails.
std::vector<int> CNeutralLayer::Pair(const std::string& key, int defaultValue) const
{
	const auto found = Ints.find(key);
	if (found == Ints.end()) {
		return {defaultValue, defaultValue};
	}
	if (found->second.size() == 1) {
		return {found->second[0], found->second[0]};
	}
	if (found->second.size() != 2) {
		fail(Name + "." + key + " is not a pair");
	}
	return found->second;
}

// A list of one element counts as a number; a pair fails even if its two values are equal.
int CNeutralLayer::Int(const std::string& key, int defaultValue) const
{
	const auto found = Ints.find(key);
	if (found == Ints.end()) {
		return defaultValue;
	}
	if (found->second.size() != 1) {
		fail(Name + "." + key + " is not a number");
	}
	return found->second[0];
}

// Integers are found as well, since readLayer stores them in Reals too. A key holding a list or a
// text yields the default, not an error.
double CNeutralLayer::Real(const std::string& key, double defaultValue) const
{
	const auto found = Reals.find(key);
	return found == Reals.end() ? defaultValue : found->second;
}

std::string CNeutralLayer::Text(const std::string& key, const std::string& defaultValue) const
{
	const auto found = Texts.find(key);
	return found == Texts.end() ? defaultValue : found->second;
}

// For required parameters. Only the total number of values is checked, not the shape: with a count
// of 6, both [2, 3] and [6] pass.
const CNeutralTensor& CNeutralLayer::Param(const std::string& key, size_t count) const
{
	const CNeutralTensor* tensor = OptionalParam(key);
	if (tensor == nullptr) {
		fail(Name + " has no parameter " + key);
	}
	if (tensor->Values.size() != count) {
		fail(Name + "." + key + " holds " + std::to_string(tensor->Values.size()) + " values, not " +
		     std::to_string(count));
	}
	return *tensor;
}

// Null means the parameter is absent. The pointer leads into Params, so it must not outlive the
// layer.
const CNeutralTensor* CNeutralLayer::OptionalParam(const std::string& key) const
{
	const auto found = Params.find(key);
	return found == Params.end() ? nullptr : &found->second;
}

namespace {

CNeutralModel readModel(const std::filesystem::path& jsonFile)
{
	YAML::Node root;
	try {
		root = YAML::LoadFile(jsonFile.string());
	} catch (const YAML::Exception& error) {
		fail("cannot read " + jsonFile.string() + ": " + error.what());
	}
	if (!root.IsMap() || !root["format"] || root["format"].as<std::string>() != "neutral-cnn") {
		fail(jsonFile.string() + " is no neutral network file");
	}
	if (scalar<int>(root["version"], "the version") != 1) {
		fail(jsonFile.string() + " has a version this exporter does not know");
	}
	// The blob name is resolved against the folder of the description, not the working directory.
	const std::vector<float> blobs =
	    readBlobFile(jsonFile.parent_path() / scalar<std::string>(root["blobs"], "the blob file name"));

	CNeutralModel model;
	for (const YAML::Node& node : root["inputs"]) {
		// An input that states no channels has 1.
		model.Inputs.push_back({scalar<std::string>(node["name"], "an input name"),
		                        node["channels"] ? scalar<int>(node["channels"], "input channels") : 1});
	}
	for (const YAML::Node& node : root["layers"]) {
		model.Layers.push_back(readLayer(node, blobs));
	}
	for (const YAML::Node& node : root["outputs"]) {
		model.Outputs.push_back({scalar<std::string>(node["name"], "an output name"),
		                         scalar<std::string>(node["input"], "an output's input")});
	}
	// If both keys are present, this filler comes before those of the list.
	if (root["filler"]) {
		model.Fillers.push_back(readFiller(root["filler"]));
	}
	// A network of several image inputs: one filler each.
	for (const YAML::Node& node : root["fillers"]) {
		model.Fillers.push_back(readFiller(node));
	}
	if (root["metaparams"]) {
		for (const auto& item : root["metaparams"]) {
			model.Metaparams[item.first.as<std::string>()] = item.second.as<std::string>();
		}
	}
	if (root["metaparams_record"]) {
		const YAML::Node& record = root["metaparams_record"];
		model.MetaparamsRecord.Class = scalar<std::string>(record["class"], "the metaparameters class");
		model.MetaparamsRecord.Version = scalar<int>(record["version"], "the metaparameters version");
		if (model.MetaparamsRecord.Version < 0) {
			fail("the metaparameters version is negative");
		}
		model.MetaparamsRecord.Fields = readFields(record["fields"]);
		// Works only after the plain metaparams have been read above: the two forms exclude each
		// other, though an empty plain map does not count.
		if (!model.Metaparams.empty()) {
			fail(jsonFile.string() + " holds metaparameters twice");
		}
	}
	// Flattens layer, section and key into one entry per setting: {conv: {a: {b: 2}}} gives conv,
	// a, b and the text 2. Without the key, the loop runs over an empty node.
	for (const auto& layer : root["layer_settings"] ? root["layer_settings"] : YAML::Node()) {
		for (const auto& section : layer.second) {
			for (const auto& item : section.second) {
				model.LayerSettings.push_back({layer.first.as<std::string>(), section.first.as<std::string>(),
				                               item.first.as<std::string>(),
				                               scalar<std::string>(item.second, "a layer setting")});
			}
		}
	}
	if (model.Inputs.empty() || model.Outputs.empty()) {
		fail(jsonFile.string() + " names no input or no output");
	}
	return model;
}

} // namespace

// Catches what scalar does not: direct as calls and queries on missing nodes throw YAML
// exceptions, which leave here as CNeutralModelError with the file's name.
CNeutralModel ReadNeutralModel(const std::filesystem::path& jsonFile)
{
	try {
		return readModel(jsonFile);
	} catch (const YAML::Exception& error) {
		fail("bad structure of " + jsonFile.string() + ": " + error.what());
	}
}

} // namespace CnnExport
