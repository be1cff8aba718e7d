/*
 * Checks how a network orders its layers, runs them, releases their outputs and refuses what it
 * cannot run. Each test builds its own small network, from CChain, from COneLayerNet or by hand,
 * runs it, and then reads the sink's blob or the error that came out. Broken links and shapes can
 * mostly be set without complaint and show up when the network runs, so expectCheckError wraps the
 * run and not the building. The bounds on output size and work are setup values kept outside the
 * networks, so the tests that set them delete them again at the end.
 */
#include "DnnTestTools.h"

#include <KelpML/Dnn/DnnErrors.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>

#include <LObj/Format.h>
#include <LObj/Setup.h>

#include <string>

using namespace KelpMLTests;
using KelpML::CDnnBlob;
using LObj::CPtr;

namespace {

// Runs the network and expects the check error `error` naming `layer`.
void expectCheckError(KelpML::CDnn& dnn, const LObj::CError& error, const wchar_t* layer)
{
	// ADD_FAILURE records the failure and goes on without throwing, so a run that wrongly succeeds
	// does not end up in the handler. An exception of another type is not caught here and leaves
	// the helper.
	try {
		dnn.RunOnce();
		ADD_FAILURE() << "no error";
	} catch (const LObj::CCheckError& e) {
		EXPECT_TRUE(e.Is(error)) << e.what();
		// Parameter 0 of the error must be the layer's name and parameter 1 some text, whose
		// wording is left open.
		EXPECT_EQ(e.Param(0), layer);
		EXPECT_FALSE(e.Param(1).IsEmpty());
	}
}

// A network of source -> relu -> sink with its input already set, so that a test can run it at
// once or first break one link.
struct CChain
{
	CPtr<KelpML::CDnn> Dnn{new KelpML::CDnn(Engine())};
	CPtr<KelpML::CSourceLayer> Source{new KelpML::CSourceLayer(Engine(), "source")};
	CPtr<KelpML::CReLULayer> Relu{new KelpML::CReLULayer(Engine(), "relu")};
	CPtr<KelpML::CSinkLayer> Sink{new KelpML::CSinkLayer(Engine(), "sink")};

	CChain()
	{
		// The layers are added against the direction of the data, so a run in order of adding
		// would reach the sink before its input exists.
		Dnn->AddLayer(*Sink);
		Dnn->AddLayer(*Relu);
		Dnn->AddLayer(*Source);
		Relu->Connect(*Source);
		Sink->Connect(*Relu);
		// One object of three channels: a negative value, zero and a positive one, which ReLU
		// turns into 0, 0, 2.
		Source->SetBlob(BlobOf(MakeDesc({1, 1, 1, 1, 1, 1, 3}), {-1, 0, 2}));
	}
};

TEST(DnnTest, RunsLayersInLinkOrderAndFollowsNewInputs)
{
	CChain chain;
	chain.Dnn->RunOnce();
	// Exact comparison is fine here, as ReLU either passes a value on or gives zero.
	EXPECT_EQ(ValuesOf(*chain.Sink->GetBlob()), (std::vector<float>{0, 0, 2}));
	EXPECT_EQ(chain.Sink->GetInputCount(), 1);
	EXPECT_EQ(chain.Sink->GetInputName(0), "relu");
	EXPECT_EQ(chain.Dnn->GetLayer("relu"), chain.Relu.Ptr());
	// Asking for an unknown name gives null and not an error.
	EXPECT_EQ(chain.Dnn->GetLayer("missing"), nullptr);

	// A new blob of another shape, then new values in the same blob.
	const CPtr<CDnnBlob> blob = BlobOf(MakeDesc({1, 2, 1, 1, 1, 1, 2}), {3, -3, -4, 4});
	// Two objects of two channels replace one object of three, so the shapes found in the first
	// run no longer hold.
	chain.Source->SetBlob(blob);
	chain.Dnn->RunOnce();
	EXPECT_EQ(ValuesOf(*chain.Sink->GetBlob()), (std::vector<float>{3, 0, 0, 4}));
	EXPECT_EQ(chain.Sink->GetBlob()->GetBatchWidth(), 2);
	// The source shares this blob, so writing into it changes the next run's input without another
	// SetBlob.
	blob->Fill(5.f);
	chain.Dnn->RunOnce();
	EXPECT_EQ(ValuesOf(*chain.Sink->GetBlob()), std::vector<float>(4, 5.f));

	// A clean-up keeps the sink's result unless it is total; the next run works as before.
	chain.Dnn->CleanUp(false);
	EXPECT_NE(chain.Sink->GetBlob(), nullptr);
	chain.Dnn->CleanUp(true);
	EXPECT_EQ(chain.Sink->GetBlob(), nullptr);
	// No SetBlob comes before this run, so the source must have kept its input through the total
	// clean-up.
	chain.Dnn->RunOnce();
	EXPECT_EQ(ValuesOf(*chain.Sink->GetBlob()), std::vector<float>(4, 5.f));
}

// A run that releases outputs as it goes gives what a plain run gives, even where an output is read
// again after layers of its size that could take its memory (source -> a -> b -> c, then a + c).
TEST(DnnTest, RunReleasingOutputsKeepsOutputsStillToBeRead)
{
	std::mt19937 random(3);
	CPtr<KelpML::CDnn> dnn(new KelpML::CDnn(Engine()));
	CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(Engine(), "source"));
	// H-swish and the sum keep the shape, so the outputs from a to sum are of one size, 64 x 64 x
	// 16 values, and a buffer released by one would fit another.
	source->SetBlob(RandomBlob(random, MakeDesc({1, 1, 1, 64, 64, 1, 16})));
	dnn->AddLayer(*source);
	std::string previous = "source";
	for (const char* name : {"a", "b", "c"}) {
		CPtr<KelpML::CHSwishLayer> layer(new KelpML::CHSwishLayer(Engine(), name));
		// Here the link is made by name, not by reference as in CChain.
		layer->Connect(previous.c_str());
		dnn->AddLayer(*layer);
		previous = name;
	}
	CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(Engine(), "sum"));
	// This second reader of a comes after b and c. If a were released once b had read it, c could
	// be written into its memory and the sum would be wrong.
	sum->Connect(0, "a");
	sum->Connect(1, "c");
	dnn->AddLayer(*sum);
	CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(Engine(), "sink"));
	sink->Connect(*sum);
	dnn->AddLayer(*sink);

	dnn->RunOnce();
	const std::vector<float> expected = ValuesOf(*sink->GetBlob());
	// Declared after the plain run, so the expected values come from a run made before the switch.
	const KelpML::CPoolBlobSizeLimitSwitcher pool(Engine(), 0);
	// The second pass starts from a network whose outputs have already been released once.
	for (int run = 0; run < 2; run++) {
		dnn->RunOnceAndCleanUp();
		EXPECT_EQ(ValuesOf(*sink->GetBlob()), expected);
		// Released as a clean-up releases them.
		for (const char* name : {"a", "b", "c", "sum"}) {
			EXPECT_TRUE(dnn->GetLayer(name)->GetInputDescs().IsEmpty()) << name;
		}
	}
}

TEST(DnnTest, BrokenLinksAreClearErrors)
{
	{
		CChain chain;
		// Connect accepts a name that no layer has. The run reports it, and names the layer that
		// holds the link.
		chain.Relu->Connect("nowhere");
		expectCheckError(*chain.Dnn, KelpML::ERR_DNN_INVALID_NETWORK, L"relu");
	}
	{
		CChain chain;
		// Links the sink to output 1 of relu, which has only output 0.
		chain.Sink->Connect(0, *chain.Relu, 1);
		expectCheckError(*chain.Dnn, KelpML::ERR_DNN_INVALID_NETWORK, L"sink");
	}
	{
		CChain chain;
		CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(Engine(), "sum"));
		chain.Dnn->AddLayer(*sum);
		// With the next two links sum reads relu and relu reads sum, so neither can run before the
		// other.
		sum->Connect(0, *chain.Relu);
		sum->Connect(1, *chain.Source);
		chain.Relu->Connect(*sum);
		expectCheckError(*chain.Dnn, KelpML::ERR_DNN_INVALID_NETWORK, L"sum");
	}
	{
		CChain chain;
		CPtr<KelpML::CReLULayer> twin(new KelpML::CReLULayer(Engine(), "relu"));
		// A repeated name is refused by AddLayer itself, before any run, so expectCheckError does
		// not fit here.
		try {
			chain.Dnn->AddLayer(*twin);
			ADD_FAILURE() << "a second layer of one name was added";
		} catch (const LObj::CCheckError& e) {
			EXPECT_TRUE(e.Is(KelpML::ERR_DNN_INVALID_NETWORK));
		}
	}
	{
		CChain chain;
		// The links are all sound here; the source just has no blob to take a shape from, hence
		// the shape error and not the network one.
		chain.Source->SetBlob(nullptr);
		expectCheckError(*chain.Dnn, KelpML::ERR_DNN_INCONSISTENT_SHAPES, L"source");
	}
}

TEST(DnnTest, InconsistentShapesAreClearErrors)
{
	std::mt19937 random(31);
	const auto input = RandomBlob(random, MakeDesc({1, 1, 1, 4, 4, 1, 3}));
	struct CCase
	{
		const char* What;
		int FilterChannels, FilterSize, Padding, Groups;
	};
	// The input is 4 x 4 x 3 and each case breaks one thing: a filter of 2 channels for 3, a 7 x 7
	// filter on 4 x 4 without padding, and 3 channels that cannot be split into 2 groups.
	for (const CCase& c : {CCase{"filter channels", 2, 3, 1, 1},
	                       CCase{"filter larger than input", 3, 7, 0, 1}, CCase{"groups", 1, 3, 1, 2}}) {
		CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(Engine(), "conv"));
		conv->SetFilterHeight(c.FilterSize);
		conv->SetFilterWidth(c.FilterSize);
		conv->SetFilterCount(2);
		conv->SetPaddingHeight(c.Padding);
		conv->SetPaddingWidth(c.Padding);
		conv->SetGroupCount(c.Groups);
		conv->SetFilterData(
		    RandomBlob(random, MakeDesc({2, 1, 1, c.FilterSize, c.FilterSize, 1, c.FilterChannels})));
		COneLayerNet net(*conv, {input});
		SCOPED_TRACE(c.What);
		expectCheckError(net.Dnn(), KelpML::ERR_DNN_INCONSISTENT_SHAPES, L"conv");
	}

	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(Engine(), "fc"));
	fc->SetNumberOfElements(2);
	// The flattened input has 4 x 4 x 3 = 48 values, so these weights are one short per element.
	fc->SetWeightsData(RandomBlob(random, MakeDesc({2, 1, 1, 1, 1, 1, 47})));
	COneLayerNet fcNet(*fc, {input});
	expectCheckError(fcNet.Dnn(), KelpML::ERR_DNN_INCONSISTENT_SHAPES, L"fc");

	CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(Engine(), "sum"));
	COneLayerNet sumNet(*sum, {input, RandomBlob(random, MakeDesc({1, 1, 1, 4, 4, 1, 2}))});
	expectCheckError(sumNet.Dnn(), KelpML::ERR_DNN_INCONSISTENT_SHAPES, L"sum");

	// An output beyond the setting's bound (4 x 4 x 4 = 64 elements) is refused before it is made.
	CPtr<KelpML::CConvLayer> wide(new KelpML::CConvLayer(Engine(), "wide"));
	wide->SetFilterHeight(1);
	wide->SetFilterWidth(1);
	wide->SetFilterCount(4);
	wide->SetFilterData(RandomBlob(random, MakeDesc({4, 1, 1, 1, 1, 1, 3})));
	COneLayerNet wideNet(*wide, {input});
	// One below the output's 64 elements must fail and exactly 64 must pass, so the bound is
	// inclusive. The same network then runs, which shows that a refusal does not spoil it.
	LObj::SetSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerOutputSetupName, L"63");
	expectCheckError(wideNet.Dnn(), KelpML::ERR_DNN_INCONSISTENT_SHAPES, L"wide");
	LObj::SetSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerOutputSetupName, L"64");
	wideNet.Dnn().RunOnce();
	LObj::DeleteSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerOutputSetupName);
}

// Small weights may ask for much work: a layer's multiply-adds beyond the setting are refused before
// it runs, at the shapes of the run (a 4 x 4 x 3 input here).
TEST(DnnTest, WorkOfALayerIsBounded)
{
	std::mt19937 random(37);
	const auto input = RandomBlob(random, MakeDesc({1, 1, 1, 4, 4, 1, 3}));
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(Engine(), "conv"));
	conv->SetFilterHeight(3);
	conv->SetFilterWidth(3);
	conv->SetPaddingHeight(1);
	conv->SetPaddingWidth(1);
	conv->SetFilterCount(2);
	conv->SetFilterData(RandomBlob(random, MakeDesc({2, 1, 1, 3, 3, 1, 3})));
	CPtr<KelpML::CTransposedConvLayer> deconv(new KelpML::CTransposedConvLayer(Engine(), "deconv"));
	deconv->SetFilterHeight(2);
	deconv->SetFilterWidth(2);
	deconv->SetFilterCount(2);
	// The filter's first size is the input's 3 channels and its last the 2 output channels, the
	// reverse of the convolution above.
	deconv->SetFilterData(RandomBlob(random, MakeDesc({3, 1, 1, 2, 2, 1, 2})));
	CPtr<KelpML::CMeanPoolingLayer> pool(new KelpML::CMeanPoolingLayer(Engine(), "pool"));
	pool->SetFilterHeight(2);
	pool->SetFilterWidth(2);
	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(Engine(), "fc"));
	fc->SetNumberOfElements(2);
	fc->SetWeightsData(RandomBlob(random, MakeDesc({2, 1, 1, 1, 1, 1, 48})));
	const struct
	{
		// Plain pointers, valid because the CPtr variables above keep the layers alive until the
		// test ends.
		KelpML::CBaseLayer* Layer;
		const wchar_t* Name;
		// The exact work of one run: 864 for conv, 384 for deconv, 108 for pool and 96 for fc.
		int MultiplyAdds;
	} cases[] = {
	    {conv.Ptr(), L"conv", 4 * 4 * 2 * (3 * 3 * 3)},     // each output by a 3 x 3 x 3 filter
	    {deconv.Ptr(), L"deconv", 4 * 4 * 3 * (2 * 2 * 2)}, // each input by a 2 x 2 x 2 filter
	    {pool.Ptr(), L"pool", 3 * 3 * 3 * (2 * 2)},         // each output over a 2 x 2 window
	    {fc.Ptr(), L"fc", 2 * 48},                          // each output over the whole input
	};
	for (const auto& c : cases) {
		COneLayerNet net(*c.Layer, {input});
		// One below the exact count must be refused and the count itself accepted, so a miscount
		// by a single operation in either direction fails the test.
		LObj::SetSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerMultiplyAddsSetupName,
		                    LObj::Sprintf(L"%d", c.MultiplyAdds - 1));
		expectCheckError(net.Dnn(), KelpML::ERR_DNN_INCONSISTENT_SHAPES, c.Name);
		LObj::SetSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerMultiplyAddsSetupName,
		                    LObj::Sprintf(L"%d", c.MultiplyAdds));
		EXPECT_NO_THROW(net.Dnn().RunOnce()) << c.MultiplyAdds;
	}
	LObj::DeleteSetupValue(KelpML::DnnSetupSection, KelpML::MaxLayerMultiplyAddsSetupName);
}

} // namespace

namespace {

// Opens the training slots of a standard layer.
class CTrainableRelu : public KelpML::CReLULayer
{
public:
	// The using declarations below make the inherited training methods callable from a test
	// without overriding them, so the library's own versions run.
	CTrainableRelu() : CReLULayer(Engine(), "relu") {}
	using CReLULayer::BackwardOnce;
	using CReLULayer::LearnOnce;
};

TEST(DnnTest, LayersRunForwardOnly)
{
	CPtr<CTrainableRelu> layer(new CTrainableRelu);
	// The layer belongs to no network, so the error must come from the call itself and not from
	// missing inputs. It is an internal error, not the check error that a bad network gives.
	EXPECT_THROW(layer->BackwardOnce(), LObj::CInternalError);
	EXPECT_THROW(layer->LearnOnce(), LObj::CInternalError);
}

} // namespace
