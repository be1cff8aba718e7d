// The sparse fully connected layer against the network library's dense one, stored and loaded
// through the network archive and as ".cnnmodel" files; shapes and bad records.

#include <SparseTestTools.h>

#include <CnnFullyConnectedSparseLayer.h>

#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>

using Image::CCnnFullyConnectedSparseLayer;
using KelpML::CDnnBlob;
using LObj::CPtr;
using SparseTest::Bytes;

namespace {

// Weights are given row by row, one row of inputs for each output. An empty list of free terms
// leaves them unset, which is a different case from passing zeros.
CPtr<KelpML::CFullyConnectedLayer> denseLayer(int outputs, int inputs, const std::vector<float>& weights,
                                              const std::vector<float>& freeTerms)
{
	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(KelpMLTests::Engine(), "fc"));
	fc->SetNumberOfElements(outputs);
	fc->SetWeightsData(KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, outputs, 1, 1, 1, 1, inputs}), weights));
	if (!freeTerms.empty()) {
		fc->SetFreeTermData(
		    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, outputs}), freeTerms));
	}
	return fc;
}

} // namespace

TEST(CnnFullyConnectedSparseLayerTest, SkipsZeroWeightsAndAddsTheFreeTerms)
{
	// The rows are {1, 0, 0, 2}, {0, 0, 0, 0} and {0, 3, 0, 0}: three nonzero weights, with an
	// empty row in the middle.
	const CPtr<KelpML::CFullyConnectedLayer> dense =
	    denseLayer(3, 4, {1, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0}, {0.5f, 0.5f, 0.5f});
	const CPtr<CCnnFullyConnectedSparseLayer> sparse(new CCnnFullyConnectedSparseLayer(*dense));
	// The conversion does not take over the name "fc"; code that connects to this layer by name
	// must use the fixed one.
	EXPECT_EQ(sparse->GetName(), "CnnFullyConnectedSparseLayer");
	EXPECT_FALSE(sparse->IsLearningEnabled());
	// The middle row stores no element.
	EXPECT_EQ(sparse->GetWeights()->GetRowIndex()[1], sparse->GetWeights()->GetRowIndex()[2]);
	const CPtr<CDnnBlob> ones =
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, 4}), {1, 1, 1, 1});
	KelpMLTests::COneLayerNet net(*sparse, {ones});
	// With inputs of 1 each output is its row sum plus 0.5: 1 + 2 + 0.5, then 0 + 0.5, then 3 +
	// 0.5.
	EXPECT_EQ(net.Run(), (std::vector<float>{3.5f, 0.5f, 3.5f}));

	// Objects over batch width and list size become batch-width objects; no free terms count as 0.
	std::mt19937 random(21);
	// Batch width 2 and list size 3 make 6 objects, each of 2 * 2 = 4 values, matching the four
	// weight columns.
	const CPtr<CDnnBlob> batch =
	    KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({1, 2, 3, 1, 2, 1, 2}));
	const CPtr<KelpML::CFullyConnectedLayer> withoutFreeTerms =
	    denseLayer(3, 4, {1, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0}, {});
	KelpMLTests::COneLayerNet batchNet(
	    *CPtr<CCnnFullyConnectedSparseLayer>(new CCnnFullyConnectedSparseLayer(*withoutFreeTerms)), {batch});
	const std::vector<float> values = batchNet.Run();
	const KelpML::CBlobDesc& output = batchNet.OutputDesc();
	EXPECT_EQ(output.BatchLength(), 1);
	EXPECT_EQ(output.BatchWidth(), 6);
	EXPECT_EQ(output.ListSize(), 1);
	EXPECT_EQ(output.ObjectSize(), 3);
	EXPECT_EQ(output.Channels(), 3);
	const std::vector<float> in = KelpMLTests::ValuesOf(*batch);
	for (int object = 0; object < 6; object++) {
		// Objects lie one after another, 4 values each in the input and 3 in the output, so object
		// 2 starts at 8 and at 6.
		const float* x = in.data() + object * 4;
		EXPECT_FLOAT_EQ(values[object * 3], x[0] + 2 * x[3]);
		// The empty row adds up nothing and there is no free term, so the result is exactly 0
		// whatever the input.
		EXPECT_EQ(values[object * 3 + 1], 0.f);
		EXPECT_FLOAT_EQ(values[object * 3 + 2], 3 * x[1]);
	}
}

TEST(CnnFullyConnectedSparseLayerTest, ComputesTheDenseLayerStoredAndLoaded)
{
	const struct
	{
		// The table goes from a single weight with no zeros to 36 weights of which nearly all are
		// zero.
		int Outputs;
		int Inputs;
		int Objects;
		double ZeroShare;
	} cases[] = {{1, 1, 1, 0}, {5, 7, 3, 0.5}, {16, 40, 2, 0.9}, {3, 12, 4, 0.99}};
	std::mt19937 random(22);
	for (const auto& c : cases) {
		const std::string what = std::to_string(c.Outputs) + " x " + std::to_string(c.Inputs);
		std::vector<float> weights = SparseTest::SparseValues(random, c.Outputs * c.Inputs, c.ZeroShare,
		                                                      KelpMLTests::RandomValues(random, 50));
		// With a zero share of 0.99 all weights could come out as zero, and the conversion refuses
		// such a matrix; one fixed weight rules that out.
		weights[0] = 0.75f;
		const CPtr<KelpML::CFullyConnectedLayer> dense =
		    denseLayer(c.Outputs, c.Inputs, weights, KelpMLTests::RandomValues(random, c.Outputs));
		const CPtr<CDnnBlob> input =
		    KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({1, c.Objects, 1, 1, 1, 1, c.Inputs}));
		// The reference comes from the dense layer before anything is converted. The sparse layer
		// must match it when fresh and after both ways of storing.
		const std::vector<float> expected = KelpMLTests::COneLayerNet(*dense, {input}).Run();

		const CPtr<CCnnFullyConnectedSparseLayer> sparse(new CCnnFullyConnectedSparseLayer(*dense));
		KelpMLTests::COneLayerNet net(*sparse, {input});
		SparseTest::ExpectNear(net.Run(), expected, 1e-5, what);
		SparseTest::ExpectNear(SparseTest::RunNetwork(*SparseTest::ThroughNetworkArchive(net.Dnn()), {input}),
		                       expected, 1e-5, what + ", network archive");
		const CPtr<Image::Cnn::IStorage> storage =
		    SparseTest::ThroughCnnModel(CPtr<KelpML::CDnn>(&net.Dnn()));
		SparseTest::ExpectNear(SparseTest::RunNetwork(*storage->GetDnn(), {input}), expected, 1e-5,
		                       what + ", cnnmodel");
	}
}

TEST(CnnFullyConnectedSparseLayerTest, MismatchesAndBadRecordsAreRefused)
{
	std::mt19937 random(23);
	const CPtr<KelpML::CFullyConnectedLayer> dense = denseLayer(2, 3, {1, 0, 2, 0, 3, 0}, {1, -1});
	const CPtr<CCnnFullyConnectedSparseLayer> wrongSize(new CCnnFullyConnectedSparseLayer(*dense));
	SparseTest::ExpectCheckError(
	    [&] {
		    // The matrix has 3 columns, so an input object of 4 values is a shape mismatch between
		    // layers and is reported as a check error.
		    KelpMLTests::COneLayerNet(
		        *wrongSize, {KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, 4}))})
		        .Run();
	    },
	    KelpML::ERR_DNN_INCONSISTENT_SHAPES, "input of 4 for 3 columns");
	// An input with batch length 2 breaks a precondition of the layer itself, hence an internal
	// error instead of a shape code.
	const CPtr<CCnnFullyConnectedSparseLayer> sequence(new CCnnFullyConnectedSparseLayer(*dense));
	EXPECT_THROW(
	    KelpMLTests::COneLayerNet(
	        *sequence, {KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({2, 1, 1, 1, 1, 1, 3}))})
	        .Run(),
	    LObj::CInternalError);
	// 1e-7 counts as zero in the conversion, so this matrix has no element left and is refused.
	EXPECT_THROW(CCnnFullyConnectedSparseLayer(*denseLayer(1, 2, {1e-7f, 0}, {})), LObj::CInternalError);

	const CPtr<CCnnFullyConnectedSparseLayer> layer(new CCnnFullyConnectedSparseLayer(*dense));
	const Bytes good = SparseTest::Stored([&](LObj::CArchive& archive) { layer->Serialize(archive); });
	// Writes a record with a chosen version and matrix. The two free terms always fit the 2
	// outputs, so a refusal can only come from the version or the matrix.
	const auto record = [&](int version, const LObj::IObject* matrix) {
		return SparseTest::Stored([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(version);
			archive.WriteObject(matrix);
			CPtr<CDnnBlob> freeTerms =
			    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, 2}), {0, 0});
			freeTerms->Serialize(archive);
		});
	};
	// Loaded once from a good record, so that the bad ones below have weights they could
	// overwrite.
	const CPtr<CCnnFullyConnectedSparseLayer> loaded(new CCnnFullyConnectedSparseLayer);
	SparseTest::Load(good, [&](LObj::CArchive& archive) { loaded->Serialize(archive); });
	// Keeps the loaded matrix alive for the pointer comparison after the refused records.
	const CPtr<const Image::CSparseFloatMatrix> weights = loaded->GetWeights();
	// A matrix that was constructed but never given any content; it has the right type and still
	// must not be accepted.
	const CPtr<Image::CSparseFloatMatrix> unfilled(new Image::CSparseFloatMatrix);
	const auto load = [&](const Bytes& bytes) {
		SparseTest::Load(bytes, [&](LObj::CArchive& archive) { loaded->Serialize(archive); });
	};
	// The matrix is the valid one already loaded, which leaves the version as the only thing
	// wrong.
	SparseTest::ExpectCheckError([&] { load(record(1, weights.Ptr())); }, LObj::ERR_BAD_ARCHIVE_VERSION,
	                             "version 1");
	SparseTest::ExpectCheckError([&] { load(record(0, nullptr)); }, LObj::ERR_BAD_ARCHIVE, "no matrix");
	SparseTest::ExpectCheckError([&] { load(record(0, unfilled.Ptr())); }, LObj::ERR_BAD_ARCHIVE,
	                             "empty matrix");
	// Holds the same 2 x 3 weights as the dense layer, stored as byte codes. The values would fit,
	// so it is the matrix class that is refused.
	const auto codeBookMatrix = SparseTest::CodeBookMatrix(
	    SparseTest::CodeBookRecordOf<unsigned char>({1, 0, 2, 0, 3, 0}, 2, 3, {0, 1, 2, 3}));
	SparseTest::ExpectCheckError([&] { load(record(0, codeBookMatrix.Ptr())); }, LObj::ERR_BAD_ARCHIVE,
	                             "a code-book matrix");
	// The same object, not merely equal weights: a refused record must leave the layer as it was.
	EXPECT_EQ(loaded->GetWeights(), weights);
	SparseTest::ExpectTruncationsRefused(good, [](LObj::CArchive& archive) {
		// Each attempt reads into a newly constructed layer, independent of the attempts before
		// it.
		CPtr<CCnnFullyConnectedSparseLayer>(new CCnnFullyConnectedSparseLayer)->Serialize(archive);
	});
}
