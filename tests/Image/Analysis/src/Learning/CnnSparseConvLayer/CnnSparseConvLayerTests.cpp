// The sparse convolution layers against the network library's dense convolution: converted layers
// and layers read from records of each matrix class, inside networks stored through the network
// archive and as ".cnnmodel" files; shape checks and bad records.

#include <SparseTestTools.h>

#include <CnnFullyConnectedSparseLayer.h>
#include <CnnSparseConvLayer.h>

#include <KelpML/Dnn/LayerRegistry.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>

using Image::CCnnSparseConvLayer;
using KelpML::CBaseLayer;
using KelpML::CDnnBlob;
using LObj::CPtr;
using SparseTest::Bytes;

namespace {

// Filter values with few bits, and inputs in 1/64 steps: every sum is exact in any order.
const std::vector<float> filterValues{0.5f, -0.25f, 1, -1.5f, 0.125f, 2, -0.75f};

// Cases are written as plain lists of eleven numbers, so the order of the fields is part of every
// table below. For example {2, 2, 3, 3, 0, 0, 2, 3, 2, 8, 7} is a 2x2 filter with stride 3x3 and
// no padding, 2 channels, 3 filters, and a batch of 2 images of 8x7.
struct CConvCase
{
	int FilterHeight;
	int FilterWidth;
	int StrideHeight;
	int StrideWidth;
	int PaddingHeight;
	int PaddingWidth;
	int Channels;
	int Filters;
	int Batch;
	int Height;
	int Width;
};

// Spells out the whole case, so that a failed comparison inside the loops can be traced to its
// row.
std::ostream& operator<<(std::ostream& out, const CConvCase& c)
{
	return out << "filter " << c.FilterHeight << "x" << c.FilterWidth << " stride " << c.StrideHeight << "x"
	           << c.StrideWidth << " padding " << c.PaddingHeight << "x" << c.PaddingWidth << " channels "
	           << c.Channels << " filters " << c.Filters << " batch " << c.Batch << " input " << c.Height
	           << "x" << c.Width;
}

// Makes a batch of images with the batch in the second dimension and the channels last. The values
// are whole multiples of 1/64 between -1 and 1, as the exact sums need.
CPtr<CDnnBlob> inputBlob(std::mt19937& random, int batch, int height, int width, int channels)
{
	std::vector<float> values(batch * height * width * channels);
	std::uniform_int_distribution<int> steps(-64, 64);
	for (float& value : values) {
		value = steps(random) / 64.f;
	}
	return KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, batch, 1, height, width, 1, channels}), values);
}

// Builds the dense layer that serves as the reference and as the source of every sparse one.
// Filter and free terms come from the generator passed in, so the order of calls in a test decides
// the values. Batch, Height and Width of the case are not used here.
CPtr<KelpML::CConvLayer> denseConv(std::mt19937& random, const CConvCase& c, const char* name = "conv")
{
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(KelpMLTests::Engine(), name));
	conv->SetFilterHeight(c.FilterHeight);
	conv->SetFilterWidth(c.FilterWidth);
	conv->SetStrideHeight(c.StrideHeight);
	conv->SetStrideWidth(c.StrideWidth);
	conv->SetPaddingHeight(c.PaddingHeight);
	conv->SetPaddingWidth(c.PaddingWidth);
	conv->SetFilterCount(c.Filters);
	const int filterSize = c.FilterHeight * c.FilterWidth * c.Channels;
	// About half of the weights are zero, which gives the sparse form something to skip.
	std::vector<float> filter = SparseTest::SparseValues(random, c.Filters * filterSize, 0.5, filterValues);
	// Guarantees one nonzero weight, because a filter without any cannot be converted. The value 1
	// is also in filterValues, so the code-book matrices can still represent the filter.
	filter[0] = 1;
	// Each filter is one object of the blob: the object count is the number of filters and the
	// object size is height * width * channels. The sparse matrices take their rows and columns
	// from these two.
	conv->SetFilterData(KelpMLTests::BlobOf(
	    KelpMLTests::MakeDesc({c.Filters, 1, 1, c.FilterHeight, c.FilterWidth, 1, c.Channels}), filter));
	conv->SetFreeTermData(
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, c.Filters}),
	                        SparseTest::SparseValues(random, c.Filters, 0.2, filterValues)));
	return conv;
}

// The values come filter after filter, which is the row-by-row order that the matrix builders
// below take.
std::vector<float> denseFilter(const KelpML::CConvLayer& conv)
{
	return KelpMLTests::ValuesOf(*conv.GetFilterData());
}

// A layer record: the version, the base part of the converted layer, then the filter as the writer
// puts it.
Bytes layerRecord(int version, const KelpML::CConvLayer& dense,
                  const std::function<void(LObj::CArchive&)>& filter)
{
	// Converted only for its base part: the dense layer's own base part would carry the dense
	// filter, and a record with that is refused.
	const CPtr<CCnnSparseConvLayer> converted(new CCnnSparseConvLayer(dense));
	return SparseTest::Stored([&](LObj::CArchive& archive) {
		archive.WriteSmallValue(version);
		// The qualified call writes just the base class part. A plain call would go to the sparse
		// layer's own Serialize and store its version and filter too.
		converted->KelpML::CBaseConvLayer::Serialize(archive);
		filter(archive);
	});
}

// A version-0 record with the filter as a polymorphic matrix.
template <class TMatrix> Bytes version0Record(const KelpML::CConvLayer& dense, const TMatrix& matrix)
{
	// Version 0 stores the matrix as an object with its type, so a reader can meet a matrix of the
	// wrong class; the bad-record test relies on this.
	return layerRecord(0, dense, [&](LObj::CArchive& archive) { archive.WriteObject(&matrix); });
}

// Stores the filter as codes of type T into filterValues. This works because the weights made by
// denseConv are either zero or members of that list.
template <class T> CPtr<Image::CSparseMatrixWithCodeBook<T>> codeBookFilter(const KelpML::CConvLayer& dense)
{
	const CDnnBlob& filter = *dense.GetFilterData();
	return SparseTest::CodeBookMatrix(SparseTest::CodeBookRecordOf<T>(
	    denseFilter(dense), filter.GetObjectCount(), filter.GetObjectSize(), filterValues));
}

// Creates the layer by its registered class name, as a network archive would, and fills it by
// running Serialize on a loading archive.
CPtr<CBaseLayer> layerFromRecord(const char* className, const Bytes& record)
{
	CPtr<CBaseLayer> layer = KelpML::CreateLayer(className, KelpMLTests::Engine());
	EXPECT_NE(layer, nullptr) << className;
	SparseTest::Load(record, [&](LObj::CArchive& archive) { layer->Serialize(archive); });
	return layer;
}

// The four ways to a sparse layer: converted, and read from version-0 records of each matrix class.
std::vector<std::pair<std::string, CPtr<CBaseLayer>>> sparseLayersOf(const KelpML::CConvLayer& dense)
{
	const CDnnBlob& filter = *dense.GetFilterData();
	const std::vector<float> values = denseFilter(dense);
	const CPtr<Image::CSparseFloatMatrix> floatMatrix(
	    new Image::CSparseFloatMatrix(values.data(), filter.GetObjectCount(), filter.GetObjectSize()));
	// The order is relied on elsewhere: the network test takes entry 2 as the byte layer and entry
	// 3 as the short one.
	return {
	    {"converted", CPtr<CBaseLayer>(new CCnnSparseConvLayer(dense))},
	    {"float record",
	     layerFromRecord("Image.Analysis.CnnSparseConvLayer", version0Record(dense, *floatMatrix))},
	    {"byte record", layerFromRecord("Image.Analysis.CnnSparseLayerWithQuantizationByte",
	                                    version0Record(dense, *codeBookFilter<unsigned char>(dense)))},
	    {"short record", layerFromRecord("Image.Analysis.CnnSparseLayerWithQuantizationShort",
	                                     version0Record(dense, *codeBookFilter<unsigned short>(dense)))},
	};
}

// Runs the layer with as many outputs as inputs, which is how a convolution pairs them.
std::vector<float> runLayer(CBaseLayer& layer, const std::vector<CPtr<CDnnBlob>>& inputs)
{
	KelpMLTests::COneLayerNet net(layer, inputs, static_cast<int>(inputs.size()));
	return net.Run();
}

} // namespace

TEST(CnnSparseConvLayerTest, ComputesTheDenseConvolutionStoredAndLoaded)
{
	// An output side is (input + 2 * padding - filter) / stride + 1, rounded down before the 1 is
	// added. The second case has a stride wider than its filter, so pixels are skipped: (8 - 2) /
	// 3 + 1 = 3 rows and (7 - 2) / 3 + 1 = 2 columns. The last one has padding 3 for a filter of
	// 4, the largest that is less than the filter, and gives 2 x 3 outputs.
	const CConvCase cases[] = {
	    {3, 3, 1, 1, 1, 1, 1, 2, 1, 5, 5}, {2, 2, 3, 3, 0, 0, 2, 3, 2, 8, 7},
	    {2, 3, 3, 1, 1, 2, 3, 4, 3, 7, 9}, {3, 3, 2, 2, 2, 1, 2, 3, 2, 9, 8},
	    {1, 1, 1, 1, 0, 0, 4, 5, 2, 3, 4}, {5, 3, 1, 2, 2, 0, 2, 2, 1, 6, 5},
	    {3, 2, 2, 1, 0, 1, 3, 4, 1, 3, 2}, {4, 4, 4, 4, 3, 3, 1, 1, 2, 4, 6},
	};
	std::mt19937 random(7);
	for (const CConvCase& c : cases) {
		const CPtr<KelpML::CConvLayer> dense = denseConv(random, c);
		const CPtr<CDnnBlob> input = inputBlob(random, c.Batch, c.Height, c.Width, c.Channels);
		// The dense result is computed once per case, and each sparse variant is held against it
		// in three states: fresh, through the network archive, and through the model file.
		KelpMLTests::COneLayerNet denseNet(*dense, {input});
		const std::vector<float> expected = denseNet.Run();
		for (const auto& [how, layer] : sparseLayersOf(*dense)) {
			std::ostringstream what;
			what << c << ", " << how;
			KelpMLTests::COneLayerNet net(*layer, {input});
			SparseTest::ExpectNear(net.Run(), expected, 1e-5, what.str());
			// Equal values could still sit in a blob of another shape, so the descriptions are
			// compared too.
			EXPECT_TRUE(net.OutputDesc() == denseNet.OutputDesc()) << what.str();
			const CPtr<KelpML::CDnn> loaded = SparseTest::ThroughNetworkArchive(net.Dnn());
			SparseTest::ExpectNear(SparseTest::RunNetwork(*loaded, {input}), expected, 1e-5,
			                       what.str() + ", network archive");
			const CPtr<Image::Cnn::IStorage> storage =
			    SparseTest::ThroughCnnModel(CPtr<KelpML::CDnn>(&net.Dnn()));
			SparseTest::ExpectNear(SparseTest::RunNetwork(*storage->GetDnn(), {input}), expected, 1e-5,
			                       what.str() + ", cnnmodel");
		}
	}
}

TEST(CnnSparseConvLayerTest, EachInputGivesItsOwnOutput)
{
	std::mt19937 random(8);
	const CConvCase c{3, 2, 2, 1, 1, 1, 2, 3, 2, 6, 5};
	const CPtr<KelpML::CConvLayer> dense = denseConv(random, c);
	// Same image size but batches of 2 and 1, so an output computed from the wrong input would
	// differ in length as well as in values.
	const std::vector<CPtr<CDnnBlob>> inputs{inputBlob(random, 2, 6, 5, 2), inputBlob(random, 1, 6, 5, 2)};
	const CPtr<CCnnSparseConvLayer> sparse(new CCnnSparseConvLayer(*dense));
	KelpMLTests::COneLayerNet denseNet(*dense, inputs, 2);
	KelpMLTests::COneLayerNet sparseNet(*sparse, inputs, 2);
	for (int i = 0; i < 2; i++) {
		// Exact comparison is possible here. Weights are multiples of 1/8 and inputs of 1/64, so
		// products are multiples of 1/512; twelve products of at most 2 plus a free term stay
		// within 26, which a float holds exactly at that step.
		EXPECT_EQ(sparseNet.Run(i), denseNet.Run(i)) << "output " << i;
	}
	// The converted layer keeps the dense layer's name and settings, not its dilation.
	EXPECT_EQ(sparse->GetName(), "conv");
	EXPECT_EQ(sparse->GetStrideHeight(), 2);
	EXPECT_EQ(sparse->GetPaddingWidth(), 1);
	// One row for each of the 3 filters and one column for each filter value: 3 * 2 * 2 = 12.
	EXPECT_EQ(sparse->GetSparseFilter().GetHeight(), 3);
	EXPECT_EQ(sparse->GetSparseFilter().GetWidth(), 12);
	// A layer made by the factory starts with a fixed name that differs from the class name it is
	// registered under.
	EXPECT_EQ(CPtr<CBaseLayer>(KelpML::CreateLayer("Image.Analysis.CnnSparseLayerWithQuantizationShort",
	                                               KelpMLTests::Engine()))
	              ->GetName(),
	          "CCnnConvSparseLayer");
}

TEST(CnnSparseConvLayerTest, FiltersThatDoNotFitTheInputAreRefused)
{
	std::mt19937 random(9);
	const CConvCase c{3, 3, 1, 1, 1, 1, 2, 3, 1, 5, 5};
	const CPtr<KelpML::CConvLayer> dense = denseConv(random, c);
	// Shape mismatches found in a network are reported as check errors with a code, unlike the
	// internal errors further down. Each call converts a layer of its own, so a failed run cannot
	// influence the next one.
	const auto expectShapeError = [&](const std::vector<CPtr<CDnnBlob>>& inputs, const char* what) {
		const CPtr<CCnnSparseConvLayer> layer(new CCnnSparseConvLayer(*dense));
		SparseTest::ExpectCheckError([&] { runLayer(*layer, inputs); }, KelpML::ERR_DNN_INCONSISTENT_SHAPES,
		                             what);
	};
	expectShapeError({inputBlob(random, 1, 5, 5, 3)}, "more input channels than the filter has");
	expectShapeError({inputBlob(random, 1, 5, 5, 2), inputBlob(random, 1, 5, 6, 2)}, "inputs of two widths");

	// The layer's own preconditions.
	const CPtr<CCnnSparseConvLayer> padded(new CCnnSparseConvLayer(*dense));
	// Padding must stay below the filter size: 3 is already too much for a filter height of 3.
	padded->SetPaddingHeight(3);
	EXPECT_THROW(runLayer(*padded, {inputBlob(random, 1, 5, 5, 2)}), LObj::CInternalError);
	const CPtr<CCnnSparseConvLayer> layer(new CCnnSparseConvLayer(*dense));
	// Two rows are too few for a filter height of 3 even though the padding of 1 on both sides
	// would bring them to 4; the input itself has to cover the filter.
	EXPECT_THROW(runLayer(*layer, {inputBlob(random, 1, 2, 5, 2)}), LObj::CInternalError);
	// The dense filter accessors inherited from the base layer are closed in both directions;
	// GetSparseFilter is the way to the weights.
	EXPECT_THROW(layer->GetFilterData(), LObj::CInternalError);
	EXPECT_THROW(layer->SetFilterData(dense->GetFilterData()->GetCopy()), LObj::CInternalError);
	const CPtr<KelpML::CConvLayer> zeros = denseConv(random, c);
	// All 3 * 3 * 3 * 2 = 54 weights are 1e-7, which the conversion counts as zero. No element
	// remains, and such a filter is refused.
	zeros->SetFilterData(CPtr<CDnnBlob>(
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({3, 1, 1, 3, 3, 1, 2}), std::vector<float>(54, 1e-7f))));
	EXPECT_THROW(CCnnSparseConvLayer{*zeros}, LObj::CInternalError);
}

TEST(CnnSparseConvLayerTest, BadRecordsAreRefusedAndTheFilterKept)
{
	std::mt19937 random(10);
	const CPtr<KelpML::CConvLayer> dense = denseConv(random, {2, 2, 1, 1, 0, 0, 2, 2, 1, 3, 3});
	// Starts from a properly loaded layer, so there is a filter that the failed loads below could
	// damage.
	const CPtr<CBaseLayer> byteLayer =
	    layerFromRecord("Image.Analysis.CnnSparseLayerWithQuantizationByte",
	                    version0Record(*dense, *codeBookFilter<unsigned char>(*dense)));
	const auto& filter = LObj::CheckedCast<Image::CCnnSparseLayerWithQuantization<unsigned char>>(byteLayer)
	                         ->GetSparseFilter();
	// Holding the blob keeps it alive, so the pointer comparison at the end cannot be fooled by a
	// new blob at the same address.
	const CPtr<const CDnnBlob> values = filter.GetValues();
	const std::vector<float> denseValues = denseFilter(*dense);
	// Two filters of 2 * 2 * 2 = 8 values each.
	const CPtr<Image::CSparseFloatMatrix> floatMatrix(
	    new Image::CSparseFloatMatrix(denseValues.data(), 2, 8));
	const Bytes withFloatMatrix = version0Record(*dense, *floatMatrix);
	// The filter writer adds nothing, because the version has to be refused before the filter is
	// reached.
	const Bytes version2 = layerRecord(2, *dense, [&](LObj::CArchive&) {});
	const Bytes nullMatrix =
	    layerRecord(0, *dense, [&](LObj::CArchive& archive) { archive.WriteObject(nullptr); });
	// Here the base part comes from the dense layer itself and therefore includes its filter,
	// which a sparse layer does not accept.
	const Bytes denseFilterInBase = SparseTest::Stored([&](LObj::CArchive& archive) {
		archive.WriteSmallValue(1);
		dense->KelpML::CBaseConvLayer::Serialize(archive);
	});
	const auto load = [&](const Bytes& bytes) {
		SparseTest::Load(bytes, [&](LObj::CArchive& archive) { byteLayer->Serialize(archive); });
	};
	// A valid matrix, but of floats, offered to a layer that stores byte codes.
	SparseTest::ExpectCheckError([&] { load(withFloatMatrix); }, LObj::ERR_BAD_ARCHIVE, "float matrix");
	SparseTest::ExpectCheckError([&] { load(version2); }, LObj::ERR_BAD_ARCHIVE_VERSION, "version 2");
	SparseTest::ExpectCheckError([&] { load(denseFilterInBase); }, LObj::ERR_BAD_ARCHIVE, "dense filter");
	// A null matrix raises an internal error in this layer, not a check error with an archive
	// code.
	EXPECT_THROW(load(nullMatrix), LObj::CInternalError);
	// Compares pointers, not contents: after four refused records the layer must still hold the
	// very same values.
	EXPECT_EQ(filter.GetValues(), values);
}

TEST(CnnSparseLayersTest, NetworkOfEverySparseLayerSurvivesEveryTruncation)
{
	// in0 -> converted float layer -> byte layer -> short layer -> sparse fully connected -> out0.
	std::mt19937 random(11);
	KelpML::IMathEngine& engine = KelpMLTests::Engine();
	// The shapes have to chain. The 4x4x2 input stays 4x4x2 after the first layer, becomes 3x3x2
	// after the second and 3x2x2 after the third, which gives the 12 inputs of the fully connected
	// layer.
	const CPtr<KelpML::CConvLayer> first = denseConv(random, {3, 3, 1, 1, 1, 1, 2, 2, 1, 4, 4}, "first");
	const CPtr<KelpML::CConvLayer> second = denseConv(random, {2, 2, 1, 1, 0, 0, 2, 2, 1, 4, 4}, "second");
	const CPtr<KelpML::CConvLayer> third = denseConv(random, {1, 2, 1, 2, 0, 1, 2, 2, 1, 3, 3}, "third");
	const CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(engine, "fc"));
	fc->SetNumberOfElements(3);
	fc->SetWeightsData(KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 3, 1, 1, 1, 1, 12}),
	                                       SparseTest::SparseValues(random, 36, 0.5, filterValues)));
	fc->SetFreeTermData(KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, 3}), {0.5f, -1, 2}));

	// Links the four layers in a row between source and sink. Connections go by name, so each
	// layer must have its final name before it gets here.
	const auto network = [&](CPtr<CBaseLayer> a, CPtr<CBaseLayer> b, CPtr<CBaseLayer> c, CPtr<CBaseLayer> d) {
		CPtr<KelpML::CDnn> dnn(new KelpML::CDnn(engine));
		CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(engine, "in0"));
		CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(engine, "out0"));
		dnn->AddLayer(*source);
		const char* previous = "in0";
		for (const CPtr<CBaseLayer>& layer : {a, b, c, d}) {
			layer->Connect(previous);
			dnn->AddLayer(*layer);
			previous = layer->GetName().Ptr();
		}
		sink->Connect(previous);
		dnn->AddLayer(*sink);
		return dnn;
	};
	const CPtr<KelpML::CDnn> denseNet = network(first, second, third, fc);
	// Gives the layers read from records names of their own, since both end up in one network that
	// is wired by name.
	const auto named = [](CPtr<CBaseLayer> layer, const char* name) {
		layer->SetName(name);
		return layer;
	};
	const CPtr<KelpML::CDnn> sparseNet = network(
	    CPtr<CBaseLayer>(new CCnnSparseConvLayer(*first)), named(sparseLayersOf(*second)[2].second, "second"),
	    named(sparseLayersOf(*third)[3].second, "third"),
	    CPtr<CBaseLayer>(new Image::CCnnFullyConnectedSparseLayer(*fc)));
	// A single input serves both networks, so their outputs can be compared directly.
	const CPtr<CDnnBlob> input = inputBlob(random, 1, 4, 4, 2);
	const std::vector<float> expected = SparseTest::RunNetwork(*denseNet, {input});
	SparseTest::ExpectNear(SparseTest::RunNetwork(*sparseNet, {input}), expected, 1e-5, "sparse network");
	SparseTest::ExpectNear(SparseTest::RunNetwork(*SparseTest::ThroughNetworkArchive(*sparseNet), {input}),
	                       expected, 1e-5, "network archive");

	const Bytes bytes = SparseTest::Stored([&](LObj::CArchive& archive) { sparseNet->Serialize(archive); });
	// Every attempt loads into a new network, so nothing read by one failed attempt is left for
	// the next.
	SparseTest::ExpectTruncationsRefused(bytes, [&](LObj::CArchive& archive) {
		CPtr<KelpML::CDnn> dnn(new KelpML::CDnn(engine));
		dnn->Serialize(archive);
	});
	// The model file is tested separately because it wraps the network in a storage object and is
	// read back as an object, not into an existing network.
	const Bytes model =
	    CnnTest::StoredModel(*CPtr<Image::Cnn::CNetworkStorage>(new Image::Cnn::CNetworkStorage(sparseNet)));
	SparseTest::ExpectTruncationsRefused(model, [](LObj::CArchive& archive) { archive.ReadObject(); });
}
