// Networks trained with torch, exported through the neutral file, loaded by the patterns manager and
// run by the engine: the outputs are torch's own, recorded when the small cases were made
// (tools/train/equivalence_cases.py), so that no torch is needed here.

#include <CRAFTMetaparams.h>
#include <CnnExporter.h>
#include <DefectDetectorMetaparameters.h>
#include <QualityAssessorMetaparameters.h>

#include <CnnRunner.h>
#include <GlareDetectorMetaparameters.h>
#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <ImageAnalysisPatternsManager.h>
#include <SeglinksMetaparams.h>
#include <StampCleanerBlobFiller.h>

#include <ModelPackage.h>
#include <TestFolder.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

namespace {

using Image::CImageAnalysisPatternsManager;
using LObj::CPtr;

const std::filesystem::path dataFolder = TRAINING_KIT_DATA;

// One tensor of an example file: dims (objects, height, width, channels), values channels last.
struct CTensor
{
	LObj::CVector<int, 4> Dims;
	// As many values as the product of the dims, objects outermost. With dims 2, 3, 4, 5 there are
	// 120, and object 1, row 2, column 3, channel 4 is the last, at ((1 * 3 + 2) * 4 + 3) * 5 + 4
	// = 119.
	LObj::CArray<float> Values;
};

// Reads one tensor at the stream's position and leaves the stream just behind it, so that calls in
// a row walk through the file. Four 32-bit dims come first, then the floats, in the machine's own
// byte order: dims 1, 2, 2, 3 take 16 bytes and their 12 values another 48.
CTensor readTensor(std::ifstream& stream)
{
	CTensor tensor;
	int32_t dims[4] = {};
	stream.read(reinterpret_cast<char*>(dims), sizeof(dims));
	size_t count = 1;
	for (int i = 0; i < 4; i++) {
		tensor.Dims[i] = dims[i];
		count *= static_cast<size_t>(dims[i]);
	}
	tensor.Values.SetSize(static_cast<int>(count));
	stream.read(reinterpret_cast<char*>(tensor.Values.GetPtr()),
	            static_cast<std::streamsize>(count * sizeof(float)));
	// A read that gets fewer bytes than it asked for sets the fail bit, which shows a file that is
	// too short. Reading exactly up to the end does not, so the last tensor of a file passes too.
	EXPECT_TRUE(stream.good());
	return tensor;
}

// The output blob must be the expected tensor, within 1e-4.
void expectTensor(const KelpML::CDnnBlob* output, const CTensor& expected)
{
	ASSERT_NE(output, nullptr);
	EXPECT_EQ(output->GetObjectCount(), expected.Dims[0]);
	EXPECT_EQ(output->GetHeight(), expected.Dims[1]);
	EXPECT_EQ(output->GetWidth(), expected.Dims[2]);
	EXPECT_EQ(output->GetChannelsCount(), expected.Dims[3]);
	// Asserted, not just expected: the loop below runs over the expected values and would index
	// past the output's copy if that were smaller.
	ASSERT_EQ(output->GetDataSize(), expected.Values.Size());
	std::vector<float> values(static_cast<size_t>(output->GetDataSize()));
	output->CopyTo(values.data());
	double worst = 0;
	for (int i = 0; i < expected.Values.Size(); i++) {
		// The largest deviation is kept and judged once, so that a wrong tensor gives one failure
		// with its worst value instead of one for each element. An output of 0.50004 for 0.5
		// passes, one of 0.5002 does not.
		worst = std::max(worst, std::fabs(static_cast<double>(values[i]) - expected.Values[i]));
	}
	EXPECT_LE(worst, 1e-4);
}

// The tensor's values object by object.
LObj::CArray<LObj::CArray<float>> objectsOf(const CTensor& input)
{
	LObj::CArray<LObj::CArray<float>> objects;
	// Every object has the same number of values, and there must be at least one object to divide
	// by. Six values with dims 2, 1, 1, 3 give two objects of three, the second from positions 3
	// to 5.
	const int objectSize = input.Values.Size() / input.Dims[0];
	for (int i = 0; i < input.Dims[0]; i++) {
		LObj::CArray<float>& object = objects.Append();
		for (int j = 0; j < objectSize; j++) {
			object.Add(input.Values[i * objectSize + j]);
		}
	}
	return objects;
}

// Runs the input of the example file through the network: its output must be the file's, within
// 1e-4; a network of several outputs names them in the file's order, one of several inputs names
// those (the file holds them first, in that order).
void expectExampleOutput(Image::Cnn::IStorage& storage, const std::filesystem::path& file,
                         const std::vector<const char*>& outputs = {},
                         const std::vector<const char*>& inputs = {})
{
	// The position in this stream ties the steps together: inputs are read before the run and
	// expected outputs after it, in the order in which the file stores them. A name out of order
	// would be paired with another tensor.
	std::ifstream example(file, std::ios::binary);
	ASSERT_TRUE(example.good());
	Image::Cnn::CImageRunner runner(&storage);
	// Without names the file's first tensor goes to the runner's unnamed input, and the loop over
	// names below has nothing to do. The outputs are handled in the same way after the run.
	if (inputs.empty()) {
		const CTensor input = readTensor(example);
		runner.SetInput(objectsOf(input), input.Dims);
	}
	for (const char* name : inputs) {
		const CTensor input = readTensor(example);
		runner.SetInput(objectsOf(input), input.Dims, name);
	}
	runner.RunOnce(false);
	if (outputs.empty()) {
		expectTensor(runner.GetOutputResult().Ptr(), readTensor(example));
	}
	for (const char* output : outputs) {
		// Names the output in any failure, since expectTensor itself does not know which one it
		// compares.
		SCOPED_TRACE(output);
		expectTensor(runner.GetOutputResult(output).Ptr(), readTensor(example));
	}
}

// A fresh "Image.Patterns" folder and manager for each test.
class CnnExportTests : public testing::Test
{
protected:
	CnnExportTests()
	{
		// The setting comes before the release, so that the manager made at the next use finds
		// this folder and not one that an earlier test had set.
		LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", folder.Root().wstring());
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	~CnnExportTests() override
	{
		// The manager goes first, then the setting. The folder itself is a member and is destroyed
		// after this body, so it still exists while the manager is released.
		CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}

	// Exports a network of the data folder into the test's patterns folder, where load finds it
	// under the same name. A second call with that name replaces the file, as the folding test
	// does to compare both forms.
	std::filesystem::path exported(const std::string& name, bool fold) const
	{
		const std::filesystem::path file = folder.Root() / (name + ".cnnmodel");
		CnnExport::ExportCnn(dataFolder / (name + ".json"), file, {fold});
		return file;
	}

	// Loads through the manager, as the engine's users do. Tests that change a file and load it
	// again under the same name release the manager in between, so that the new contents are read.
	static CPtr<Image::Cnn::IStorage> load(const std::string& name)
	{
		return CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		    LObj::UnicodeFromUtf8(name + ".cnnmodel"));
	}

	TestSupport::CTestFolder folder{"CnnExport"};
};

struct CEquivalenceCase
{
	// The common stem of two files in the data folder: the neutral network in .json and its
	// recorded input and output in .example.
	const char* Name;
	bool FoldBatchNorm;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const CEquivalenceCase& test, std::ostream* out)
{
	*out << test.Name << (test.FoldBatchNorm ? " folded" : "");
}

// Joins the folder and manager of CnnExportTests with a test parameter; testing::TestWithParam
// would bring a second testing::Test base.
class CnnExportEquivalenceTests : public CnnExportTests, public testing::WithParamInterface<CEquivalenceCase>
{
};

TEST_P(CnnExportEquivalenceTests, EngineMatchesTorch)
{
	const CEquivalenceCase& test = GetParam();
	exported(test.Name, test.FoldBatchNorm);
	// The storage returned by load is a temporary that lives until this statement ends, so the
	// reference holds for the whole comparison. Both forms of batch_norm are held against one
	// example file, which means that folding may not move the outputs beyond the tolerance.
	expectExampleOutput(*load(test.Name), dataFolder / (std::string(test.Name) + ".example"));
}

// The batch_norm case appears twice, and GoogleTest requires unique names, so the folded one gets
// a suffix.
INSTANTIATE_TEST_SUITE_P(
    LayerKinds, CnnExportEquivalenceTests,
    testing::Values(CEquivalenceCase{"activations", false}, CEquivalenceCase{"conv_stride_padding", false},
                    CEquivalenceCase{"conv_dilation_groups", false}, CEquivalenceCase{"depthwise", false},
                    CEquivalenceCase{"transposed_conv", false}, CEquivalenceCase{"batch_norm", false},
                    CEquivalenceCase{"batch_norm", true}, CEquivalenceCase{"pooling", false},
                    CEquivalenceCase{"upsampling", false}, CEquivalenceCase{"eltwise_sum", false},
                    CEquivalenceCase{"fully_connected_softmax", false},
                    CEquivalenceCase{"channel_softmax", false}, CEquivalenceCase{"object_softmax", false},
                    CEquivalenceCase{"shapes", false}),
    [](const testing::TestParamInfo<CEquivalenceCase>& info) {
	    return std::string(info.param.Name) + (info.param.FoldBatchNorm ? "_folded" : "");
    });

// The shipped networks give the framework's outputs on the probe inputs saved when they were trained.
TEST(ShippedNetworks, EngineMatchesTorchOnTheProbes)
{
	// Written without the fixture, because the networks come from the model package; the test
	// therefore resets the manager and the setting itself.
	ModelPackage::UsePatterns();
	CImageAnalysisPatternsManager::ReleaseObject();
	// An empty list means the single unnamed output or input. Otherwise the order of the names is
	// that of the tensors in the probe file, inputs before outputs, and has to be kept when an
	// entry is edited.
	const struct
	{
		const char* Network;
		std::vector<const char*> Outputs;
		std::vector<const char*> Inputs;
	} networks[] = {{"LanternIDSegmentation", {}, {}},
	                {"Image.PassportCrop.6Points", {}, {}},
	                {"PassportOrientation", {}, {}},
	                {"PassportPhotoSegmentation", {}, {}},
	                {"PassportScanSegmentation", {}, {}},
	                {"Image.PassportCrop.PostClassifier", {}, {}},
	                {"SegLinksIDsMnv2", {"segments8", "segments16"}, {}},
	                {"LanternDocumentSegmentation", {"pred_classes", "pred_mask_x", "pred_mask_y"}, {}},
	                {"Image.FixedForms.TemplateFiltering", {}, {"target", "template"}},
	                {"FixedFormsFieldFeatureExtractor", {}, {}},
	                {"FixedFormsFieldFilteringByVariants", {}, {"image", "features"}},
	                {"Image.FixedForms.VariationsFiltering", {}, {"input_target", "var1", "var2", "var3"}},
	                {"DefectDetector", {"features1", "features2", "description"}, {}},
	                {"QualityAssessorA4",
	                 {},
	                 {"Source(0)", "Source(1)", "Source(2)", "Source(3)", "Source(4)", "Source(5)",
	                  "Source(6)", "Source(7)"}},
	                {"glareDetector", {}, {"input_1", "input_2", "input_3", "input_4", "input_5"}},
	                {"CANGlareDetector", {}, {}},
	                {"StampCleaner", {}, {}}};
	for (const auto& [network, outputs, inputs] : networks) {
		SCOPED_TRACE(network);
		// A fatal assertion inside expectExampleOutput leaves that function alone, so the
		// remaining networks are still run and the clean-up below is reached.
		expectExampleOutput(*CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		                        LObj::UnicodeFromUtf8(std::string(network) + ".cnnmodel")),
		                    dataFolder / (std::string(network) + ".probe"), outputs, inputs);
	}
	CImageAnalysisPatternsManager::ReleaseObject();
	// The same setting that the fixture's destructor deletes, so that tests without the package do
	// not inherit a folder.
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

TEST_F(CnnExportTests, FoldingTakesTheNormalisationIntoTheConvolution)
{
	exported("batch_norm", true);
	EXPECT_FALSE(load("batch_norm")->GetDnn()->HasLayer("b"));
	// Both exports use one file name, so the manager is released before the second is loaded;
	// otherwise the folded network might be handed out again.
	CImageAnalysisPatternsManager::ReleaseObject();
	exported("batch_norm", false);
	// The counterpart of the check above: the layer is found when folding is off, so its absence
	// there comes from folding and not from a mistaken name.
	EXPECT_TRUE(load("batch_norm")->GetDnn()->HasLayer("b"));
}

TEST_F(CnnExportTests, TruncatedFileIsAnArchiveError)
{
	const std::filesystem::path file = exported("conv_stride_padding", false);
	const auto size = std::filesystem::file_size(file);
	for (const auto kept : {size / 2, size - 1}) {
		std::filesystem::resize_file(file, kept);
		// The file keeps its name from round to round, so a manager that outlived the round could
		// answer without reading the changed file.
		CImageAnalysisPatternsManager::ReleaseObject();
		try {
			load("conv_stride_padding");
			ADD_FAILURE() << "a file cut to " << kept << " bytes loaded";
		} catch (const LObj::CFileException& error) {
			// The damage may show as a read past the end or as contents that fail a check; both
			// are accepted, while a load that succeeds is not.
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
		}
	}
}

TEST_F(CnnExportTests, BadNeutralFilesAreRefused)
{
	// Writes the pair of files afresh for each case. The JSON names its weights file by a relative
	// name, so the two have to lie in one folder.
	const auto write = [&](const std::string& json, const std::string& weights) {
		folder.Write("bad.json", json);
		folder.Write("bad.weights", weights);
		return folder.Root() / "bad.json";
	};
	const std::string conv = R"({"format": "neutral-cnn", "version": 1, "blobs": "bad.weights",
	    "inputs": [{"name": "x", "channels": 1}], "outputs": [{"name": "out", "input": "c"}],
	    "layers": [{"name": "c", "type": "TYPE", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                "params": {"weight": {"offset": OFFSET, "shape": [1, 1, 1, 1]}}}]})";
	// Each placeholder is replaced where it first occurs, and the search minds case, so the
	// lower-case keys stay untouched. The type is pasted inside quotes: a text that closes them
	// can add a field of its own, and the softmax case becomes "type": "softmax", "area":
	// "pixels".
	const auto variant = [&](const std::string& type, const std::string& offset) {
		std::string text = conv;
		text.replace(text.find("TYPE"), 4, type);
		text.replace(text.find("OFFSET"), 6, offset);
		return text;
	};
	// Four bytes, exactly the one float of a weight of shape 1, 1, 1, 1. The length is given
	// explicitly, since a string made from a plain literal would end at the first zero byte.
	const std::string oneFloat(4, '\0');
	const std::filesystem::path out = folder.Root() / "bad.cnnmodel";
	// The unchanged network must export, so that a refusal below can be put down to the change
	// made in that case and not to the template.
	EXPECT_NO_THROW(CnnExport::ExportCnn(write(variant("conv", "0"), oneFloat), out, {}));
	const std::pair<std::string, std::string> bad[] = {
	    {variant("conv", "1"), oneFloat},                         // the weight lies past the blob file
	    {variant("conv", "0"), "abc"},                            // no whole float
	    {variant("dropout", "0"), oneFloat},                      // a kind the engine lacks
	    {variant(R"(softmax", "area": "pixels)", "0"), oneFloat}, // neither over channels nor objects
	    {variant("conv", "0").replace(0, 1, "["), oneFloat},      // no JSON
	    {R"({"format": "other", "version": 1})", oneFloat},
	};
	// All of these have to be refused during the export with the exporter's own error type, before
	// anything is loaded.
	for (const auto& [json, weights] : bad) {
		EXPECT_THROW(CnnExport::ExportCnn(write(json, weights), out, {}), CnnExport::CNeutralModelError)
		    << json;
	}
}

// Metaparameters of a class of the module are written as that class reads its archive.
TEST_F(CnnExportTests, MetaparametersRecordBecomesItsClass)
{
	const std::string conv = R"({"format": "neutral-cnn", "version": 1, "blobs": "record.weights",
	    "inputs": [{"name": "x", "channels": 1}], "outputs": [{"name": "out", "input": "c"}],
	    "layers": [{"name": "c", "type": "conv", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                "params": {"weight": {"offset": 0, "shape": [1, 1, 1, 1]}}}],
	    "metaparams_record": {"class": "CLASS", "version": VERSION,
	                          "fields": [["int32", 900], ["int32", 32], ["TYPE", 4]]}})";
	// Fills in the class, the version and the type of the third field, then writes both files. The
	// fields carry no names: their order alone ties 900, 32 and 4 to the members checked below, so
	// it must follow the order in which the class reads.
	const auto variant = [&](const std::string& className, const std::string& version,
	                         const std::string& type) {
		std::string text = conv;
		text.replace(text.find("CLASS"), 5, className);
		text.replace(text.find("VERSION"), 7, version);
		text.replace(text.find("TYPE"), 4, type);
		folder.Write("record.json", text);
		folder.Write("record.weights", std::string(4, '\0'));
		return folder.Root() / "record.json";
	};
	const std::filesystem::path out = folder.Root() / "record.cnnmodel";
	CnnExport::ExportCnn(variant("Image.Analysis.FindText.CRAFTMetaparams", "0", "int32"), out, {});
	const CPtr<Image::Cnn::IStorage> storage = load("record");
	// The cast gives null unless the loaded object really is of this class, so it checks the class
	// name in the record as well as giving access to the members.
	const auto* metaparams = dynamic_cast<const Image::CCRAFTMetaparams*>(storage->GetMetaparamsObject());
	ASSERT_NE(metaparams, nullptr);
	EXPECT_EQ(metaparams->DefaultShorterSide, 900);
	EXPECT_EQ(metaparams->SizeAlignment, 32);
	EXPECT_EQ(metaparams->MapScale, 4);

	// The exporter itself refuses a class it cannot find and, next, a field type it does not know;
	// a version that the class does not accept comes back as the class's own check error instead.
	EXPECT_THROW(CnnExport::ExportCnn(variant("No.Such.Class", "0", "int32"), out, {}),
	             CnnExport::CNeutralModelError);
	EXPECT_THROW(
	    CnnExport::ExportCnn(variant("Image.Analysis.FindText.CRAFTMetaparams", "0", "text"), out, {}),
	    CnnExport::CNeutralModelError);
	// The class refuses what it cannot read.
	EXPECT_THROW(
	    CnnExport::ExportCnn(variant("Image.Analysis.FindText.CRAFTMetaparams", "1", "int32"), out, {}),
	    LObj::CCheckError);
}

// A network of two image inputs stores each input's own filler.
TEST_F(CnnExportTests, EveryImageInputGetsItsFiller)
{
	folder.Write("pair.json", R"({"format": "neutral-cnn", "version": 1, "blobs": "pair.weights",
	    "inputs": [{"name": "x", "channels": 3}, {"name": "y", "channels": 1}],
	    "outputs": [{"name": "out", "input": "s"}],
	    "layers": [{"name": "c", "type": "conv", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                "params": {"weight": {"offset": 0, "shape": [1, 3, 1, 1]}}},
	               {"name": "s", "type": "sum", "inputs": ["c", "y"]}],
	    "fillers": [{"input": "x", "channels": [0, 1, 2], "scale": [0.5, 0.5, 0.5], "delta": [0, 0, 0]},
	                {"input": "y", "channels": [1], "scale": [0.25], "delta": [1]}]})");
	// Three zero floats for the convolution's weight of shape 1, 3, 1, 1. It brings the three
	// channels of x down to one, so that its result can be summed with y.
	folder.Write("pair.weights", std::string(12, '\0'));
	CnnExport::ExportCnn(folder.Root() / "pair.json", folder.Root() / "pair.cnnmodel", {});
	const CPtr<Image::Cnn::IStorage> storage = load("pair");
	// The inputs differ in both channel count and scale, so fillers that were swapped, or one
	// stored for both, would fail.
	for (const auto& [input, channels, scale] : {std::tuple{"x", 3, 0.5f}, std::tuple{"y", 1, 0.25f}}) {
		const auto* filler = dynamic_cast<const Image::Cnn::IColorImageResizeAndNormalizeDataFiller*>(
		    storage->GetBlobFiller(input));
		ASSERT_NE(filler, nullptr);
		EXPECT_EQ(filler->GetChannelsOrder().Size(), channels);
		LObj::CVector<float, 3> scales;
		LObj::CVector<float, 3> deltas;
		filler->GetNormalizationValues(scales, deltas);
		// The first scale is enough to tell the fillers apart, and y has no second channel. Both
		// 0.5 and 0.25 are exact as floats, so they can be compared for equality.
		EXPECT_EQ(scales[0], scale);
	}
}

// String fields are written as the object library's wide strings: the SegLinks metaparameters'
// output names.
TEST_F(CnnExportTests, MetaparametersRecordWithNames)
{
	// Arrays are written as a count followed by their elements: 2, 8, 16 fill Strides, 2 and two
	// strings fill OutputNames, and 0 leaves InputNames empty. The closing 384 lands in
	// MinDimensionSide only if every count and string before it was read with its right length.
	folder.Write("names.json", R"({"format": "neutral-cnn", "version": 1, "blobs": "names.weights",
	    "inputs": [{"name": "x", "channels": 1}], "outputs": [{"name": "out", "input": "c"}],
	    "layers": [{"name": "c", "type": "conv", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                "params": {"weight": {"offset": 0, "shape": [1, 1, 1, 1]}}}],
	    "metaparams_record": {"class": "Image.Analysis.FindText.SeglinksMetaparams", "version": 0,
	        "fields": [["int32", 2], ["int32", 8], ["int32", 16], ["int32", 2], ["string", "segments8"],
	                   ["string", "ségments16"], ["int32", 0], ["int32", 384]]}})");
	folder.Write("names.weights", std::string(4, '\0'));
	CnnExport::ExportCnn(folder.Root() / "names.json", folder.Root() / "names.cnnmodel", {});
	const CPtr<Image::Cnn::IStorage> storage = load("names");
	const auto* metaparams = dynamic_cast<const Image::CSeglinksMetaparams*>(storage->GetMetaparamsObject());
	ASSERT_NE(metaparams, nullptr);
	ASSERT_EQ(metaparams->Strides.Size(), 2);
	EXPECT_EQ(metaparams->Strides[1], 16);
	ASSERT_EQ(metaparams->OutputNames.Size(), 2);
	EXPECT_EQ(metaparams->OutputNames[0], L"segments8");
	// The accented letter takes two bytes of UTF-8 in the JSON and must come back as a single wide
	// character, which copying byte by byte would not give.
	EXPECT_EQ(metaparams->OutputNames[1], L"s\u00e9gments16");
	EXPECT_TRUE(metaparams->InputNames.IsEmpty());
	EXPECT_EQ(metaparams->MinDimensionSide, 384);
}

// Float32 and bool fields are written as raw four bytes and one byte: the glare networks'
// metaparameters, whose every field after them must still read right.
TEST_F(CnnExportTests, MetaparametersRecordWithFloatsAndSwitches)
{
	// The threshold's placeholder stands for the whole inside of its field, type and value, so
	// that a case can change the type too; the switch's stands for the value alone.
	const auto write = [&](const std::string& threshold, const std::string& firstSwitch) {
		std::string text = R"({"format": "neutral-cnn", "version": 1, "blobs": "glare.weights",
	    "inputs": [{"name": "x", "channels": 1}], "outputs": [{"name": "out", "input": "c"}],
	    "layers": [{"name": "c", "type": "conv", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                "params": {"weight": {"offset": 0, "shape": [1, 1, 1, 1]}}}],
	    "metaparams_record": {"class": "Image.Analysis.GlareDetector.Metaparams", "version": 0,
	        "fields": [[THRESHOLD], ["int32", 48], ["int32", 30], ["int32", 90], ["int32", 0],
	                   ["bool", SWITCH], ["bool", false], ["bool", true], ["bool", false]]}})";
		text.replace(text.find("THRESHOLD"), 9, threshold);
		text.replace(text.find("SWITCH"), 6, firstSwitch);
		folder.Write("glare.json", text);
		folder.Write("glare.weights", std::string(4, '\0'));
		return folder.Root() / "glare.json";
	};
	const std::filesystem::path out = folder.Root() / "glare.cnnmodel";
	CnnExport::ExportCnn(write(R"("float32", 0.1)", "true"), out, {});
	const CPtr<Image::Cnn::IStorage> storage = load("glare");
	const auto* metaparams =
	    dynamic_cast<const Image::CGlareDetectorMetaparams*>(storage->GetMetaparamsObject());
	ASSERT_NE(metaparams, nullptr);
	// The 0.1 of the JSON must be rounded to the nearest float just as the literal is; a value
	// kept in double precision would not compare equal.
	EXPECT_EQ(metaparams->GlareThreshold, 0.1f);
	EXPECT_EQ(metaparams->BlockSize, 48);
	EXPECT_EQ(metaparams->UnsharpCoeff, 30);
	EXPECT_EQ(metaparams->BlackThreshold, 90);
	EXPECT_EQ(metaparams->BorderPercent, 0);
	// The switches alternate, so a bool written with more than one byte would shift the later ones
	// and show here.
	EXPECT_EQ(metaparams->FeatureGroups, (std::array<bool, 4>{true, false, true, false}));

	// A bool field takes true or false only; a double where the class reads a float leaves bytes
	// that it never reads.
	for (const auto& [threshold, firstSwitch] :
	     {std::pair{R"("float32", 0.1)", "2"}, std::pair{R"("double", 0.1)", "true"}}) {
		// The class's fields take 24 bytes: one float, four integers and four switches. With a
		// double there are 28, so four are left over, and the exporter has to notice them.
		EXPECT_THROW(CnnExport::ExportCnn(write(threshold, firstSwitch), out, {}),
		             CnnExport::CNeutralModelError)
		    << threshold << " " << firstSwitch;
	}
}

// 8-bit strings: the defect network's output names after its float ranges; the quality assessor's
// record beside it.
TEST_F(CnnExportTests, MetaparametersRecordWithNarrowStrings)
{
	// Writes, exports and loads one record under its own name, so the networks of this test share
	// neither files nor loaded storages. The record is pasted as a whole JSON object, and an error
	// from the export or the load passes through to the caller.
	const auto exportRecord = [&](const std::string& name, const std::string& record) {
		folder.Write(name + ".json", R"({"format": "neutral-cnn", "version": 1, "blobs": ")" + name +
		                                 R"(.weights", "inputs": [{"name": "x", "channels": 1}],
	        "outputs": [{"name": "out", "input": "c"}],
	        "layers": [{"name": "c", "type": "conv", "inputs": ["x"], "filters": 1, "kernel": [1, 1],
	                    "params": {"weight": {"offset": 0, "shape": [1, 1, 1, 1]}}}],
	        "metaparams_record": )" + record +
		                                 "}");
		folder.Write(name + ".weights", std::string(4, '\0'));
		CnnExport::ExportCnn(folder.Root() / (name + ".json"), folder.Root() / (name + ".cnnmodel"), {});
		return load(name);
	};
	const CPtr<Image::Cnn::IStorage> defect = exportRecord("defect", R"({"class":
	    "Image.Analysis.DefectDetector.Metaparams", "version": 1, "fields": [["int32", 64],
	    ["float32", 0.5], ["float32", 40], ["float32", 0.1], ["float32", 8], ["float32", -1], ["float32", 24],
	    ["float32", 0], ["float32", 0.3], ["string8", "features1"], ["string8", "f\u00e9atures2"],
	    ["string8", "description"]]})");
	const auto* metaparams =
	    dynamic_cast<const Image::DefectDetector::CDefectDetectorMetaparams*>(defect->GetMetaparamsObject());
	ASSERT_NE(metaparams, nullptr);
	EXPECT_EQ(metaparams->PatchSize, 64);
	// After the patch size the record holds each range as low then high, so the pairs 0.5 and 40,
	// 0.1 and 8, -1 and 24, 0 and 0.3 follow the order of the fields. The names behind them would
	// be misread if one float were missing.
	EXPECT_EQ(metaparams->Range1.Low, 0.5f);
	EXPECT_EQ(metaparams->Range1.High, 40.f);
	EXPECT_EQ(metaparams->Range2.Low, 0.1f);
	EXPECT_EQ(metaparams->Range2.High, 8.f);
	EXPECT_EQ(metaparams->Range3.Low, -1.f);
	EXPECT_EQ(metaparams->Range3.High, 24.f);
	EXPECT_EQ(metaparams->Range4.Low, 0.f);
	EXPECT_EQ(metaparams->Range4.High, 0.3f);
	// In the record the accented letter is a JSON escape that the parser decodes, since a raw
	// literal leaves it alone; in the expected text below the compiler translates it. The two meet
	// as the same bytes.
	EXPECT_EQ(metaparams->FirstOutputName, "features1");
	// The UTF-8 bytes as given.
	EXPECT_EQ(metaparams->SecondOutputName, "f\u00e9atures2");
	EXPECT_EQ(metaparams->ThirdOutputName, "description");

	const CPtr<Image::Cnn::IStorage> assessor = exportRecord("assessor", R"({"class":
	    "Image.Analysis.QualityAssessor.Metaparams", "version": 1,
	    "fields": [["int32", 64], ["int32", 32], ["int32", -1], ["int32", -1]]})");
	const auto* assessorMetaparams =
	    dynamic_cast<const Image::DefectDetector::CQualityAssessorMetaparameters*>(
	        assessor->GetMetaparamsObject());
	ASSERT_NE(assessorMetaparams, nullptr);
	EXPECT_EQ(assessorMetaparams->SizeMultiple, 64);
	EXPECT_EQ(assessorMetaparams->PatchSize, 32);
	EXPECT_EQ(assessorMetaparams->ThirdValue, -1);

	// A record that ends before the class has read it all is refused.
	EXPECT_ANY_THROW(exportRecord("short", R"({"class": "Image.Analysis.DefectDetector.Metaparams",
	    "version": 1, "fields": [["int32", 64], ["float32", 0], ["float32", 1]]})"));
}

// A filler of a class of the module is made by its registered name from its archive's fields, which
// hold no version; the per-layer settings go into the file, where loading initialises the filler.
class CnnExportFillerRecordTests : public CnnExportTests
{
protected:
	// The stamp cleaner's filler, its fields FIELDS, over input INPUT; the settings as given.
	std::filesystem::path neutral(const std::string& fields, const std::string& settings,
	                              const std::string& className = "StampCleanerBlobFiller",
	                              const std::string& input = "image")
	{
		std::string text = R"({"format": "neutral-cnn", "version": 1, "blobs": "filler.weights",
		    "inputs": [{"name": "image", "channels": 5}], "outputs": [{"name": "out", "input": "c"}],
		    "layers": [{"name": "c", "type": "conv", "inputs": ["image"], "filters": 1, "kernel": [1, 1],
		                "params": {"weight": {"offset": 0, "shape": [1, 5, 1, 1]}}}],
		    "filler": {"input": "INPUT", "record": {"class": "CLASS", "fields": FIELDS}}SETTINGS})";
		// The settings are pasted right behind the filler's closing brace, so a text that is not
		// empty has to begin with a comma. An empty one leaves a network without layer settings.
		text.replace(text.find("INPUT"), 5, input);
		text.replace(text.find("CLASS"), 5, className);
		text.replace(text.find("FIELDS"), 6, fields);
		text.replace(text.find("SETTINGS"), 8, settings);
		folder.Write("filler.json", text);
		// Five floats, one for each channel of the weight of shape 1, 5, 1, 1.
		folder.Write("filler.weights", std::string(5 * sizeof(float), '\0'));
		return folder.Root() / "filler.json";
	}

	// The reference points into the storage, so the caller must keep that alive while using it. A
	// missing filler is thrown, because an ASSERT can only be used in a function that returns
	// nothing.
	static const Image::CStampCleanerBlobFiller& stampFiller(Image::Cnn::IStorage& storage)
	{
		const auto* filler =
		    dynamic_cast<const Image::CStampCleanerBlobFiller*>(storage.GetBlobFiller("image"));
		if (filler == nullptr) {
			throw std::runtime_error("the image input has no stamp cleaner filler");
		}
		return *filler;
	}

	// Four integers in the order top, bottom, left, right, then three single bytes: 4 * 4 + 3 = 19
	// bytes in the archive.
	static constexpr const char* deltas = R"([["int32", 2], ["int32", 3], ["int32", 4], ["int32", 5],
	                                         ["uint8", 10], ["uint8", 20], ["uint8", 30]])";
};

TEST_F(CnnExportFillerRecordTests, FillerIsReadFromItsRecordWithoutVersion)
{
	// Builds the storage in memory without writing a model file, so this test sees the filler as
	// the record alone makes it.
	const CPtr<Image::Cnn::CNetworkStorage> storage =
	    CnnExport::BuildStorage(CnnExport::ReadNeutralModel(neutral(deltas, "")), {});
	const Image::CStampCleanerBlobFiller& filler = stampFiller(*storage);
	// Top 2, bottom 3, left 4, right 5.
	EXPECT_EQ(filler.CalcImageRect(LObj::CSize(10, 4)), LObj::CRect(4, 2, 14, 6));
	// The borders are added on both sides: 4 + 10 + 5 = 19 wide and 2 + 4 + 3 = 9 high. The image
	// itself starts at (4, 2) within that.
	EXPECT_EQ(filler.CalcInputSize(LObj::CSize(10, 4)), LObj::CSize(19, 9));
	LObj::CMemoryFile file;
	{
		// Storing the filler again shows what it holds, including bytes that it offers no method
		// for. The archive is closed and destroyed before the file's length is taken, so that
		// nothing is left in its buffer. The cast is needed because one non-const Serialize serves
		// both directions.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		const_cast<Image::CStampCleanerBlobFiller&>(filler).Serialize(archive);
		archive.Close();
	}
	// Exactly the 19 bytes of the seven fields, which leaves no room for a version. Asserted,
	// since the reading below relies on the length.
	ASSERT_EQ(file.GetLength(), 19);
	std::vector<uint8_t> bytes(19);
	// Storing leaves the position at the end, so it is moved back before the bytes are read.
	file.SeekToBegin();
	file.Read(bytes.data(), 19);
	EXPECT_EQ((std::vector<uint8_t>(bytes.end() - 3, bytes.end())), (std::vector<uint8_t>{10, 20, 30}));
}

TEST_F(CnnExportFillerRecordTests, LayerSettingsTravelInTheFileAndInitialiseTheFiller)
{
	// Numbers may be given as JSON strings or as plain numbers, so the deltas mix both forms. All
	// four differ from those of the record, which makes it plain below whose values the filler
	// ended up with.
	CnnExport::ExportCnn(neutral(deltas, R"(, "layer_settings": {"image": {"SourceBlobFillerParams":
	                         {"TopDelta": "6", "BottomDelta": 7, "LeftDelta": "1", "RightDelta": "0"}}})"),
	                     folder.Root() / "filler.cnnmodel", {});
	const CPtr<Image::Cnn::IStorage> storage = load("filler");
	const auto* network = dynamic_cast<const Image::Cnn::CNetworkStorage*>(storage.Ptr());
	ASSERT_NE(network, nullptr);
	// The -1 passed here is no value of the file, so a result of 7 can have come only from the
	// stored settings.
	EXPECT_EQ(network->Settings().GetNetworkLayerParamValue<int>(L"image", L"SourceBlobFillerParams",
	                                                             L"BottomDelta", -1),
	          7);
	// Loading replaced the record's deltas by the settings'.
	EXPECT_EQ(stampFiller(*storage).CalcImageRect(LObj::CSize(10, 4)), LObj::CRect(1, 6, 11, 10));
}

TEST_F(CnnExportFillerRecordTests, BadFillerRecordsAreRefused)
{
	const std::filesystem::path out = folder.Root() / "filler.cnnmodel";
	// Each case departs from a good record in its class, its input or its fields. The values 256
	// and -1 lie just outside the 0 to 255 of a single byte and would turn into 0 and 255 if they
	// were simply cut to one.
	const struct
	{
		std::string Fields;
		std::string Class;
		std::string Input;
	} bad[] = {
	    {deltas, "Image.Analysis.StampCleaner.StampCleanerCnnParams", "image"}, // no filler
	    {deltas, "No.Such.Filler", "image"},
	    {deltas, "StampCleanerBlobFiller", "nothing"}, // no such input
	    {R"([["int32", 0], ["uint8", 256]])", "StampCleanerBlobFiller", "image"},
	    {R"([["int32", 0], ["uint8", -1]])", "StampCleanerBlobFiller", "image"},
	};
	for (const auto& [fields, className, input] : bad) {
		// Puts the whole case into the failure message, since the cases have no names of their
		// own.
		SCOPED_TRACE(className + " " + fields + " " + input);
		EXPECT_THROW(CnnExport::ExportCnn(neutral(fields, "", className, input), out, {}),
		             CnnExport::CNeutralModelError);
	}
}

} // namespace
