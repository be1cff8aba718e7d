// Network archives: a network built in code, stored and loaded, computes bit for bit the same;
// truncated and corrupt archives and unknown layer classes give clear errors.

#include "DnnTestTools.h"

#include <KelpML/Dnn/DnnErrors.h>
#include <KelpML/Dnn/LayerRegistry.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>

#include <MutationFuzzer.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace KelpMLTests;
using KelpML::CBaseLayer;
using KelpML::CDnn;
using LObj::CPtr;

namespace {

// The order matters: the constructor of CTestNetwork pairs these names with its feeds by index,
// run returns the outputs in this order, and tests pick them by number, such as [2] for the global
// means.
const char* const outputNames[] = {"probabilities", "transposed", "pooled", "activations"};

// A network of every standard layer kind, with random weights.
class CTestNetwork
{
public:
	// Created by its initializer, before the constructor body runs, because add() puts layers into
	// it from the first statement on.
	CPtr<CDnn> Dnn{new CDnn(Engine())};

	CTestNetwork()
	{
		// The weights and the input all come from this one fixed sequence, so inserting a draw
		// changes everything drawn after it.
		std::mt19937 random(41);
		const auto blob = [&](std::initializer_list<int> dims) { return RandomBlob(random, MakeDesc(dims)); };
		CPtr<KelpML::CSourceLayer> image = add(new KelpML::CSourceLayer(Engine(), "image"));

		CPtr<KelpML::CConvLayer> conv = add(new KelpML::CConvLayer(Engine(), "conv"), {"image"});
		setConv(*conv, 3, 8, 1, 1);
		// The first dimension counts the filters, then come height and width, and the last is the
		// number of input channels, 3 for the image. With padding 1 the 12 x 12 size is kept.
		conv->SetFilterData(blob({8, 1, 1, 3, 3, 1, 3}));
		conv->SetFreeTermData(blob({1, 1, 1, 1, 1, 1, 8}));
		CPtr<KelpML::CBatchNormalizationLayer> bn =
		    add(new KelpML::CBatchNormalizationLayer(Engine(), "bn"), {"conv"});
		bn->SetScaleData(blob({1, 1, 1, 1, 1, 1, 8}));
		bn->SetBiasData(blob({1, 1, 1, 1, 1, 1, 8}));
		bn->SetMeanData(blob({1, 1, 1, 1, 1, 1, 8}));
		// Drawn from a positive range, since normalization divides by the square root of the
		// variance.
		bn->SetVarianceData(BlobOf(MakeDesc({1, 1, 1, 1, 1, 1, 8}), RandomValues(random, 8, 0.5f, 1.5f)));
		bn->SetEpsilon(1e-3f);
		CPtr<KelpML::CReLULayer> relu = add(new KelpML::CReLULayer(Engine(), "relu"), {"bn"});
		relu->SetUpperThreshold(6.f);
		CPtr<KelpML::CConvLayer> depthwise = add(new KelpML::CConvLayer(Engine(), "depthwise"), {"relu"});
		setConv(*depthwise, 3, 8, 2, 1);
		// Eight groups over eight channels leave one channel to each filter, which is why the
		// filter blob below ends in 1 instead of 8.
		depthwise->SetGroupCount(8);
		depthwise->SetDilationHeight(2);
		// Dilation 2 stretches the filter height from 3 to 5, so the height needs padding 2 where
		// the width has 1. Both sides then come out as 6: (12 + 4 - 5) / 2 + 1 and (12 + 2 - 3) /
		// 2 + 1, rounding the quotient down.
		depthwise->SetPaddingHeight(2);
		// No free term is set here; a later test expects it to be null in the copied network as
		// well.
		depthwise->SetFilterData(blob({8, 1, 1, 3, 3, 1, 1}));
		add(new KelpML::CHSwishLayer(Engine(), "hswish"), {"depthwise"});
		CPtr<KelpML::CMaxPoolingLayer> maxPool =
		    add(new KelpML::CMaxPoolingLayer(Engine(), "maxPool"), {"hswish"});
		setPool(*maxPool, 2, 2);
		CPtr<KelpML::CUpsampling2DLayer> up =
		    add(new KelpML::CUpsampling2DLayer(Engine(), "up"), {"maxPool"});
		up->SetMode(KelpML::UM_Bilinear);
		// Both inputs must be 6 x 6: pooling takes hswish down to 3 x 3 and the upsampling brings
		// it back. Their 8 + 8 channels make the 16 that the pointwise filters expect.
		add(new KelpML::CConcatChannelsLayer(Engine(), "concat"), {"hswish", "up"});
		CPtr<KelpML::CConvLayer> pointwise = add(new KelpML::CConvLayer(Engine(), "pointwise"), {"concat"});
		setConv(*pointwise, 1, 8, 1, 0);
		pointwise->SetFilterData(blob({8, 1, 1, 1, 1, 1, 16}));
		// An elementwise sum needs equal shapes, so the pointwise convolution has to return to the
		// 8 channels of hswish.
		add(new KelpML::CEltwiseSumLayer(Engine(), "sum"), {"pointwise", "hswish"});
		add(new KelpML::CSigmoidLayer(Engine(), "sigmoid"), {"hswish"});
		add(new KelpML::CEltwiseMulLayer(Engine(), "product"), {"sum", "sigmoid"});
		CPtr<KelpML::CTransposedConvLayer> deconv =
		    add(new KelpML::CTransposedConvLayer(Engine(), "deconv"), {"product"});
		setConv(*deconv, 2, 4, 2, 0);
		// For the transposed layer the roles are swapped: the first dimension is the 8 input
		// channels and the last the 4 filters. Size 2 with stride 2 takes 6 x 6 back to (6 - 1) *
		// 2 + 2 = 12.
		deconv->SetFilterData(blob({8, 1, 1, 2, 2, 1, 4}));
		deconv->SetFreeTermData(blob({1, 1, 1, 1, 1, 1, 4}));
		CPtr<KelpML::CLeakyReLULayer> leaky = add(new KelpML::CLeakyReLULayer(Engine(), "leaky"), {"deconv"});
		leaky->SetAlpha(0.3f);
		add(new KelpML::CTanhLayer(Engine(), "tanh"), {"leaky"});
		CPtr<KelpML::CMeanPoolingLayer> meanPool =
		    add(new KelpML::CMeanPoolingLayer(Engine(), "meanPool"), {"tanh"});
		// With the padding set below, 12 x 12 becomes (12 + 2 - 3) / 2 + 1 = 6 on a side, rounding
		// the quotient down. The weights of fc depend on this size.
		setPool(*meanPool, 3, 2);
		meanPool->SetPaddingHeight(1);
		meanPool->SetPaddingWidth(1);
		CPtr<KelpML::CReshapeLayer> flat = add(new KelpML::CReshapeLayer(Engine(), "flat"), {"meanPool"});
		for (const KelpML::TBlobDim dim : {KelpML::BD_Height, KelpML::BD_Width}) {
			flat->SetTargetDimension(dim, 1);
		}
		// Height and width are forced to 1, so -1 leaves all 6 * 6 * 4 = 144 values of an object
		// to the channels.
		flat->SetTargetDimension(KelpML::BD_Channels, -1);
		CPtr<KelpML::CFullyConnectedLayer> fc =
		    add(new KelpML::CFullyConnectedLayer(Engine(), "fc"), {"flat"});
		fc->SetNumberOfElements(5);
		// One row of weights for each of the 5 elements; the row length must follow any change to
		// the pooled size or the deconv filter count.
		fc->SetWeightsData(blob({5, 1, 1, 1, 1, 1, 6 * 6 * 4}));
		fc->SetFreeTermData(blob({1, 1, 1, 1, 1, 1, 5}));
		CPtr<KelpML::CSoftmaxLayer> softmax = add(new KelpML::CSoftmaxLayer(Engine(), "softmax"), {"fc"});
		CPtr<KelpML::CTransposeLayer> transpose =
		    add(new KelpML::CTransposeLayer(Engine(), "transpose"), {"meanPool"});
		transpose->SetTransposedDimensions(KelpML::BD_Width, KelpML::BD_Height);
		add(new KelpML::CGlobalMeanPoolingLayer(Engine(), "globalMean"), {"tanh"});
		CPtr<KelpML::CSoftmaxLayer> channelShares =
		    add(new KelpML::CSoftmaxLayer(Engine(), "shares"), {"product"});
		channelShares->SetNormalizationArea(KelpML::CSoftmaxLayer::NA_Channel);
		add(new KelpML::CGlobalMaxPoolingLayer(Engine(), "globalMax"), {"shares"});
		const char* const feeds[] = {"softmax", "transpose", "globalMean", "globalMax"};
		// The 4 has to match the length of both feeds and outputNames.
		for (int i = 0; i < 4; i++) {
			add(new KelpML::CSinkLayer(Engine(), outputNames[i]), {feeds[i]});
		}
		// Two objects of 12 x 12 with 3 channels. The source layer does not get the blob here; run
		// sets it, so the same input can be given to a loaded network.
		Input = RandomBlob(random, MakeDesc({1, 2, 1, 12, 12, 1, 3}));
	}

	LObj::CPtr<KelpML::CDnnBlob> Input;

private:
	template <class T> CPtr<T> add(T* layer, std::initializer_list<const char*> inputs = {})
	{
		// Takes hold of the new layer before anything else can throw. The returned pointer shares
		// the layer with the network, so callers go on configuring it after it was added.
		CPtr<T> held(layer);
		int number = 0;
		for (const char* input : inputs) {
			// Inputs are numbered in the order listed and are connected by layer name.
			held->Connect(number++, input);
		}
		Dnn->AddLayer(*held);
		return held;
	}
	// Takes the common base class, so it serves ordinary and transposed convolutions. It sets both
	// paddings, so a layer with unequal ones, such as depthwise, must change them after this call.
	static void setConv(KelpML::CBaseConvLayer& conv, int size, int filters, int stride, int padding)
	{
		conv.SetFilterHeight(size);
		conv.SetFilterWidth(size);
		conv.SetFilterCount(filters);
		conv.SetStrideHeight(stride);
		conv.SetStrideWidth(stride);
		conv.SetPaddingHeight(padding);
		conv.SetPaddingWidth(padding);
	}
	static void setPool(KelpML::CPoolingLayer& pool, int size, int stride)
	{
		pool.SetFilterHeight(size);
		pool.SetFilterWidth(size);
		pool.SetStrideHeight(stride);
		pool.SetStrideWidth(stride);
	}
};

LObj::CArray<unsigned char> store(LObj::IObject& object)
{
	LObj::CMemoryFile file;
	{
		// The archive is closed and gone before the buffer is taken, so no written bytes are still
		// waiting in it.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		object.Serialize(archive);
		archive.Close();
	}
	return file.GetBuffer();
}

void load(LObj::IObject& object, const unsigned char* data, int size)
{
	// The size may be less than the real length, which is how the truncation test cuts an archive.
	// The file name comes back as a parameter of the version error, where a test looks for it.
	LObj::CMemoryFile file(data, size, L"network.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	object.Serialize(archive);
}

// Runs the network on the input; the outputs in order.
std::vector<std::vector<float>> run(CDnn& dnn, const LObj::CPtr<KelpML::CDnnBlob>& input)
{
	// The input must be set before RunOnce, as neither the constructor of CTestNetwork nor load
	// passes it to the source layer.
	LObj::CheckedCast<KelpML::CSourceLayer>(dnn.GetLayer("image"))->SetBlob(input);
	dnn.RunOnce();
	std::vector<std::vector<float>> outputs;
	for (const char* name : outputNames) {
		// Copies the values out, so a later run of the same network cannot change results already
		// collected.
		outputs.push_back(ValuesOf(*LObj::CheckedCast<KelpML::CSinkLayer>(dnn.GetLayer(name))->GetBlob()));
	}
	return outputs;
}

TEST(NetworkArchiveTest, StoredNetworkComputesBitIdentically)
{
	CTestNetwork network;
	const std::vector<std::vector<float>> expected = run(*network.Dnn, network.Input);
	const LObj::CArray<unsigned char> bytes = store(*network.Dnn);

	CPtr<CDnn> loaded(new CDnn(Engine()));
	load(*loaded, bytes.GetPtr(), bytes.Size());
	LObj::CArray<LObj::CString> names;
	LObj::CArray<LObj::CString> loadedNames;
	network.Dnn->GetLayerList(names);
	loaded->GetLayerList(loadedNames);
	EXPECT_EQ(names, loadedNames);
	// Samples what names alone would not prove: the concrete class of a layer and a setting that
	// was changed from the outside.
	EXPECT_NE(dynamic_cast<KelpML::CTransposedConvLayer*>(loaded->GetLayer("deconv").Ptr()), nullptr);
	EXPECT_EQ(LObj::CheckedCast<KelpML::CConvLayer>(loaded->GetLayer("depthwise"))->GetDilationHeight(), 2);

	const std::vector<std::vector<float>> actual = run(*loaded, network.Input);
	// Stops the test here on a mismatch, because the loop indexes both lists by the same number.
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t i = 0; i < actual.size(); i++) {
		ASSERT_EQ(actual[i].size(), expected[i].size()) << outputNames[i];
		// Comparing bytes is stricter than comparing floats: it tells 0 from -0 and accepts a NaN
		// that has the same bits.
		EXPECT_EQ(std::memcmp(actual[i].data(), expected[i].data(), actual[i].size() * sizeof(float)), 0)
		    << outputNames[i];
	}
	// Storing the loaded network again gives the same bytes.
	EXPECT_EQ(store(*loaded), bytes);
}

TEST(NetworkArchiveTest, CopyWithinOneScopeSharesTheParametersAndNothingElse)
{
	CTestNetwork network;
	const std::vector<std::vector<float>> expected = run(*network.Dnn, network.Input);
	CPtr<CDnn> copy(new CDnn(Engine()));
	LObj::CArray<unsigned char> bytes;
	{
		// Storing and loading both have to happen while this one scope is alive: the archive
		// refers to blobs by number, and the numbers are resolved to the same blob objects on
		// loading.
		const KelpML::CSharedBlobsScope shared;
		// Kept beyond the scope for two later checks: its size must be below that of the fc
		// weights alone, 5 * 144 floats or 2880 bytes, and loading it in another scope must fail.
		bytes = store(*network.Dnn);
		load(*copy, bytes.GetPtr(), bytes.Size());
	}
	const auto conv = [](const CDnn& dnn, const char* name) {
		return LObj::CheckedCast<KelpML::CBaseConvLayer>(dnn.GetLayer(name));
	};
	const auto fc = [](const CDnn& dnn) {
		return LObj::CheckedCast<KelpML::CFullyConnectedLayer>(dnn.GetLayer("fc"));
	};
	const auto bn = [](const CDnn& dnn) {
		return LObj::CheckedCast<KelpML::CBatchNormalizationLayer>(dnn.GetLayer("bn"));
	};
	// These comparisons are between pointers: the layers must be different objects, while their
	// parameter blobs must be the very same ones.
	EXPECT_NE(fc(*copy), fc(*network.Dnn));
	EXPECT_EQ(fc(*copy)->GetWeightsData(), fc(*network.Dnn)->GetWeightsData());
	EXPECT_EQ(fc(*copy)->GetFreeTermData(), fc(*network.Dnn)->GetFreeTermData());
	EXPECT_EQ(conv(*copy, "deconv")->GetFilterData(), conv(*network.Dnn, "deconv")->GetFilterData());
	EXPECT_EQ(conv(*copy, "depthwise")->GetFreeTermData(), nullptr);
	EXPECT_EQ(bn(*copy)->GetVarianceData(), bn(*network.Dnn)->GetVarianceData());
	// The archive holds blob numbers instead of the elements.
	EXPECT_LT(bytes.Size(), fc(*network.Dnn)->GetWeightsData()->GetDataSize() * sizeof(float));

	// Each network runs into blobs of its own; new weights of the copy leave the original's alone.
	EXPECT_EQ(run(*copy, network.Input), expected);
	EXPECT_NE(LObj::CheckedCast<KelpML::CSinkLayer>(copy->GetLayer("probabilities"))->GetBlob(),
	          LObj::CheckedCast<KelpML::CSinkLayer>(network.Dnn->GetLayer("probabilities"))->GetBlob());
	// The blob is shared by both networks, so clearing it in place would also wipe the weights of
	// the original. A copy is cleared and set instead.
	CPtr<KelpML::CDnnBlob> zeros = fc(*copy)->GetWeightsData()->GetCopy();
	zeros->Clear();
	fc(*copy)->SetWeightsData(zeros);
	// Output 0 is the softmax over fc; with zero weights it depends on the free terms alone.
	EXPECT_NE(run(*copy, network.Input)[0], expected[0]);
	EXPECT_EQ(run(*network.Dnn, network.Input), expected);

	// Blob numbers mean nothing in another scope.
	const KelpML::CSharedBlobsScope other;
	CPtr<CDnn> stray(new CDnn(Engine()));
	try {
		load(*stray, bytes.GetPtr(), bytes.Size());
		ADD_FAILURE() << "blob numbers of another scope were read";
	} catch (const LObj::CCheckError& e) {
		EXPECT_TRUE(e.Is(LObj::ERR_BAD_ARCHIVE)) << e.what();
	}
	// A refused load must not leave a partly filled network behind.
	EXPECT_EQ(stray->GetLayerCount(), 0);
}

TEST(NetworkArchiveTest, TruncatedArchivesAreRefused)
{
	CTestNetwork network;
	const LObj::CArray<unsigned char> bytes = store(*network.Dnn);
	// Tries every length short of the full one, including the empty archive.
	for (int size = 0; size < bytes.Size(); size++) {
		CPtr<CDnn> dnn(new CDnn(Engine()));
		try {
			load(*dnn, bytes.GetPtr(), size);
			ADD_FAILURE() << "an archive cut at " << size << " of " << bytes.Size() << " bytes was read";
		} catch (const LObj::CFileException& e) {
			EXPECT_EQ(e.Type(), LObj::FET_EndOfFile);
		} catch (const LObj::CCheckError& e) {
			EXPECT_TRUE(e.Is(LObj::ERR_BAD_ARCHIVE)) << e.what();
		}
		EXPECT_EQ(dnn->GetLayerCount(), 0);
	}
}

TEST(NetworkArchiveTest, NonFiniteWeightsAreRefused)
{
	for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
	                        -std::numeric_limits<float>::infinity()}) {
		CTestNetwork network;
		const CPtr<KelpML::CFullyConnectedLayer> fc =
		    LObj::CheckedCast<KelpML::CFullyConnectedLayer>(network.Dnn->GetLayer("fc"));
		// Edits a copy through a plain vector and then hands it to the layer, as the blob elements
		// are reached here with CopyTo and CopyFrom.
		CPtr<KelpML::CDnnBlob> weights = fc->GetWeightsData()->GetCopy();
		std::vector<float> values(static_cast<size_t>(weights->GetDataSize()));
		weights->CopyTo(values.data());
		values[7] = bad;
		weights->CopyFrom(values.data());
		fc->SetWeightsData(weights);
		// Stands outside the try block, so storing has to accept the bad value; the refusal is
		// expected on loading.
		const LObj::CArray<unsigned char> bytes = store(*network.Dnn);
		CPtr<CDnn> dnn(new CDnn(Engine()));
		try {
			load(*dnn, bytes.GetPtr(), bytes.Size());
			ADD_FAILURE() << "a weight " << bad << " was read";
		} catch (const LObj::CCheckError& e) {
			EXPECT_TRUE(e.Is(LObj::ERR_BAD_ARCHIVE)) << e.what();
		}
		EXPECT_EQ(dnn->GetLayerCount(), 0);
	}
}

TEST(NetworkArchiveTest, CorruptArchivesLoadOrFailCleanly)
{
	CTestNetwork network;
	const LObj::CArray<unsigned char> bytes = store(*network.Dnn);
	std::mt19937 random(43);
	int refused = 0;
	for (int attempt = 0; attempt < 3000; attempt++) {
		LObj::CArray<unsigned char> corrupt = bytes;
		// The mask runs from 1 to 255 and not from 0, so the exclusive or always changes the
		// chosen byte. Both bounds of the distribution are inclusive, hence Size() - 1.
		corrupt[std::uniform_int_distribution<int>(0, bytes.Size() - 1)(random)] ^=
		    static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 255)(random));
		CPtr<CDnn> dnn(new CDnn(Engine()));
		try {
			// A load that succeeds is fine too. What must not happen is a crash or an exception
			// from outside the library's own hierarchy.
			load(*dnn, corrupt.GetPtr(), corrupt.Size());
		} catch (const LObj::CException&) {
			refused++;
		}
	}
	// Most changes hit weights, which any values may hold; many hit the structure.
	EXPECT_GT(refused, 0);
}

TEST(NetworkArchiveTest, MutatedArchivesLoadAndRunOrRaiseNamedErrors)
{
	CTestNetwork network;
	const LObj::CArray<unsigned char> bytes = store(*network.Dnn);
	// A small bound on layer outputs, so that a mutated size costs no gigabytes here.
	LObj::SetSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerOutputSetupName, L"1000000");
	// The callback loads a mutated archive and, where it can, runs the network; the list at the
	// end names the errors that either step may raise.
	TestSupport::ExpectOnlyNamedErrors(
	    {TestSupport::AsString(bytes)}, 600,
	    [&](const std::string& mutated) {
		    CPtr<CDnn> dnn(new CDnn(Engine()));
		    TestSupport::CUnknownLengthStream stream(mutated, 1 << 12);
		    LObj::CArchive archive(&stream, LObj::CArchive::load);
		    dnn->Serialize(archive);
		    // A mutation may change the class stored behind this name, so the cast is allowed to
		    // give null. Without a source layer there is nowhere to put the input, and the run is
		    // skipped.
		    auto* source = dynamic_cast<KelpML::CSourceLayer*>(dnn->GetLayer("image").Ptr());
		    if (source != nullptr) {
			    source->SetBlob(network.Input);
			    dnn->RunOnce();
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION, &KelpML::ERR_DNN_UNKNOWN_LAYER_CLASS,
	     &KelpML::ERR_DNN_INVALID_NETWORK, &KelpML::ERR_DNN_INCONSISTENT_SHAPES});
	// The setting is not tied to the test's scope, so it is removed by hand to keep the small
	// bound from reaching later tests.
	LObj::DeleteSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerOutputSetupName);
}

TEST(NetworkArchiveTest, UnknownClassAndNewerVersionAreNamed)
{
	CTestNetwork network;
	LObj::CArray<unsigned char> bytes = store(*network.Dnn);
	const std::string className = "KelpML.TanhLayer";
	auto found = std::search(bytes.begin(), bytes.end(), className.begin(), className.end());
	ASSERT_NE(found, bytes.end());
	// Replacing one character keeps the length of the name, so the rest of the archive still reads
	// correctly and the unknown class is the one thing wrong.
	found[className.size() - 1] = 'X';
	CPtr<CDnn> dnn(new CDnn(Engine()));
	try {
		load(*dnn, bytes.GetPtr(), bytes.Size());
		ADD_FAILURE() << "an unknown class was read";
	} catch (const LObj::CCheckError& e) {
		EXPECT_TRUE(e.Is(KelpML::ERR_DNN_UNKNOWN_LAYER_CLASS));
		EXPECT_EQ(e.Param(0), L"KelpML.TanhLayeX");
	}

	// The bytes still contain the broken class name, so getting the version error shows that the
	// version is checked before any layer is read.
	bytes[0] = 1;
	try {
		load(*dnn, bytes.GetPtr(), bytes.Size());
		ADD_FAILURE() << "a newer version was read";
	} catch (const LObj::CCheckError& e) {
		EXPECT_TRUE(e.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
		EXPECT_EQ(e.Param(0), L"network.bin");
	}
}

// A layer known only to the class registry, as a module may register one, whose archive form
// leaves out the base part: output = input x factor.
class CClassRegistryLayer : public KelpML::CBaseLayer
{
public:
	float Factor = 1;

	// Takes no arguments, so the base gets the default CPU engine rather than the tests' Engine().
	// The name passed here is replaced by SetName in the test.
	CClassRegistryLayer() : CBaseLayer(KelpML::GetDefaultCpuMathEngine(), "CClassRegistryLayer") {}

	// Writes no name and no inputs, and does not call the base method. The test still expects both
	// back, so the network has to store them itself.
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		archive.Serialize(Factor);
	}

protected:
	// Scaling keeps the shape, so the input description is passed on unchanged.
	void Reshape() override { outputDescs[0] = inputDescs[0]; }
	void RunOnce() override
	{
		// Works on a copy of the values, which leaves the input blob intact for other layers that
		// read it.
		std::vector<float> values = ValuesOf(*inputBlobs[0]);
		for (float& value : values) {
			value *= Factor;
		}
		outputBlobs[0]->CopyFrom(values.data());
	}
};
LOBJ_REGISTER_CLASS(CClassRegistryLayer, L"KelpMLTests.ClassRegistryLayer");

// A layer of no registered class.
class CUnregisteredLayer : public KelpML::CReLULayer
{
public:
	// Derives from a standard layer, so storing must look at the exact class: writing it as its
	// base would lose the derived type silently.
	explicit CUnregisteredLayer(KelpML::IMathEngine& engine) : CReLULayer(engine, "unregistered") {}
};

TEST(NetworkArchiveTest, LayersOfTheClassRegistryAreReadBack)
{
	CTestNetwork network;
	CPtr<CClassRegistryLayer> layer(new CClassRegistryLayer);
	layer->Factor = 3;
	layer->SetName("scaled");
	layer->Connect("globalMean");
	network.Dnn->AddLayer(*layer);
	CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(Engine(), "scaledOutput"));
	sink->Connect("scaled");
	network.Dnn->AddLayer(*sink);
	const LObj::CArray<unsigned char> bytes = store(*network.Dnn);
	CPtr<CDnn> loaded(new CDnn(Engine()));
	load(*loaded, bytes.GetPtr(), bytes.Size());
	const CPtr<CBaseLayer> scaled = loaded->GetLayer("scaled");
	ASSERT_NE(dynamic_cast<CClassRegistryLayer*>(scaled.Ptr()), nullptr);
	EXPECT_EQ(scaled->GetInputName(0), "globalMean");
	// Output 2 is fed by globalMean, the same layer that feeds "scaled". This run also fills the
	// scaledOutput sink read next.
	const std::vector<float> pooled = run(*loaded, network.Input)[2];
	const std::vector<float> result =
	    ValuesOf(*LObj::CheckedCast<KelpML::CSinkLayer>(loaded->GetLayer("scaledOutput"))->GetBlob());
	ASSERT_EQ(result.size(), pooled.size());
	for (size_t i = 0; i < result.size(); i++) {
		// Exact equality is right here, as both sides are the same float multiplied by 3.
		EXPECT_EQ(result[i], pooled[i] * 3);
	}

	CPtr<CUnregisteredLayer> unregistered(new CUnregisteredLayer(Engine()));
	unregistered->Connect("tanh");
	// From here on the network cannot be stored, so this part has to stay last.
	network.Dnn->AddLayer(*unregistered);
	EXPECT_THROW(store(*network.Dnn), LObj::CInternalError);
}

TEST(NetworkArchiveTest, BlobReferencesKeepNullAndShape)
{
	CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateBlob(Engine(), KelpML::CT_Int, MakeDesc({2, 1, 3, 1, 1, 1, 2}));
	const std::vector<int> values{1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
	blob->CopyFrom(values.data());
	CPtr<KelpML::CDnnBlob> none;
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		KelpML::SerializeBlob(Engine(), archive, blob);
		// The null blob is written second, so reading it back properly also depends on the first
		// blob being consumed to its end.
		KelpML::SerializeBlob(Engine(), archive, none);
		archive.Close();
	}
	// Writing left the position at the end of the file; reading has to start from the beginning.
	file.Seek(0, LObj::CBaseFile::SP_Begin);
	// Loading never writes into the blob held, which other networks may share.
	const CPtr<KelpML::CDnnBlob> held =
	    KelpML::CDnnBlob::CreateBlob(Engine(), KelpML::CT_Int, blob->GetDesc());
	held->Fill(0);
	// Both pointers start out on one blob. Loading must point "loaded" at a new blob; writing into
	// the old one would show up as non-zero elements in "held".
	CPtr<KelpML::CDnnBlob> loaded = held;
	// Starts as a real blob, so the null at the end can come from nowhere but the archive.
	CPtr<KelpML::CDnnBlob> loadedNone = KelpML::CDnnBlob::CreateVector(Engine(), KelpML::CT_Float, 3);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	KelpML::SerializeBlob(Engine(), archive, loaded);
	KelpML::SerializeBlob(Engine(), archive, loadedNone);
	ASSERT_NE(loaded, nullptr);
	EXPECT_NE(loaded, held);
	// The shape 2 x 1 x 3 x 1 x 1 x 1 x 2 has 12 elements.
	std::vector<int> heldValues(12);
	held->CopyTo(heldValues.data());
	EXPECT_EQ(heldValues, std::vector<int>(12, 0));
	EXPECT_TRUE(loaded->GetDesc() == blob->GetDesc());
	std::vector<int> loadedValues(12);
	loaded->CopyTo(loadedValues.data());
	EXPECT_EQ(loadedValues, values);
	EXPECT_EQ(loadedNone, nullptr);
}

} // namespace
