/*
 * Test data starts as host vectors, goes into blobs through BlobOf, passes through a COneLayerNet
 * and comes back through ValuesOf for ExpectClose to judge. Blobs and networks are all created on
 * the engine returned by Engine(), so they can be combined freely.
 */
#pragma once
// Helpers of the network tests: random blobs, host copies, one-layer networks and comparison with
// double-precision references.

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace KelpMLTests {

inline KelpML::IMathEngine& Engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

inline KelpML::CBlobDesc MakeDesc(std::initializer_list<int> dims)
{
	// The type is float here, but CreateBlob takes its element type separately, so the same shape
	// also serves integer blobs.
	KelpML::CBlobDesc desc(KelpML::CT_Float);
	int d = 0;
	for (int size : dims) {
		desc.SetDimSize(d++, size);
	}
	return desc;
}

inline std::vector<float> RandomValues(std::mt19937& random, int count, float low = -1.f, float high = 1.f)
{
	// The generator is passed by reference and advances, so the order of calls decides which
	// values a test gets for a given seed.
	std::uniform_real_distribution<float> distribution(low, high);
	std::vector<float> values(count);
	for (float& value : values) {
		value = distribution(random);
	}
	return values;
}

inline LObj::CPtr<KelpML::CDnnBlob> BlobOf(const KelpML::CBlobDesc& desc, const std::vector<float>& values)
{
	LObj::CPtr<KelpML::CDnnBlob> blob = KelpML::CDnnBlob::CreateBlob(Engine(), KelpML::CT_Float, desc);
	// The vector must match the blob's size exactly: CopyFrom receives a bare pointer and cannot
	// check the length.
	EXPECT_EQ(static_cast<int>(values.size()), blob->GetDataSize());
	blob->CopyFrom(values.data());
	return blob;
}

inline LObj::CPtr<KelpML::CDnnBlob> RandomBlob(std::mt19937& random, const KelpML::CBlobDesc& desc)
{
	return BlobOf(desc, RandomValues(random, desc.BlobSize()));
}

inline std::vector<float> ValuesOf(const KelpML::CDnnBlob& blob)
{
	std::vector<float> values(blob.GetDataSize());
	blob.CopyTo(values.data());
	return values;
}

// Expects |actual - expected| <= 1e-4 x max(|expected|, 1) everywhere.
inline void ExpectClose(const std::vector<float>& actual, const std::vector<double>& expected,
                        const char* what)
{
	// The sizes are compared first because the loop indexes both vectors. A failed ASSERT leaves
	// only this function; the calling test continues.
	ASSERT_EQ(actual.size(), expected.size()) << what;
	for (size_t i = 0; i < actual.size(); i++) {
		// The tolerance is relative above 1 and absolute below: 0.02 for an expected 200, but 1e-4
		// for an expected 0.01.
		ASSERT_NEAR(actual[i], expected[i], 1e-4 * std::max(std::abs(expected[i]), 1.0))
		    << what << " at " << i;
	}
}

// A network of one source per input blob, the layer under test and one sink per output.
class COneLayerNet
{
public:
	COneLayerNet(KelpML::CBaseLayer& layer, const std::vector<LObj::CPtr<KelpML::CDnnBlob>>& inputs,
	             int outputCount = 1)
	    : dnn(new KelpML::CDnn(Engine()))
	{
		for (size_t i = 0; i < inputs.size(); i++) {
			const std::string name = "in" + std::to_string(i);
			LObj::CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(Engine(), name.c_str()));
			source->SetBlob(inputs[i]);
			dnn->AddLayer(*source);
			// Input i of the layer is fed by inputs[i], so the order of the vector has to follow
			// the layer's own input order.
			layer.Connect(static_cast<int>(i), *source);
		}
		dnn->AddLayer(layer);
		for (int i = 0; i < outputCount; i++) {
			const std::string name = "out" + std::to_string(i);
			LObj::CPtr<KelpML::CSinkLayer> sink(new KelpML::CSinkLayer(Engine(), name.c_str()));
			// Sink i takes output i, which lets Run and OutputDesc use the output number as an
			// index into sinks.
			sink->Connect(0, layer, i);
			dnn->AddLayer(*sink);
			sinks.push_back(sink);
		}
	}

	std::vector<float> Run(int output = 0)
	{
		// Every call runs the whole network again, even when only another output is wanted.
		dnn->RunOnce();
		return ValuesOf(*sinks[output]->GetBlob());
	}
	// Reads the sink's current blob without running the network.
	const KelpML::CBlobDesc& OutputDesc(int output = 0) const { return sinks[output]->GetBlob()->GetDesc(); }
	KelpML::CDnn& Dnn() { return *dnn; }

private:
	LObj::CPtr<KelpML::CDnn> dnn;
	std::vector<LObj::CPtr<KelpML::CSinkLayer>> sinks;
};

} // namespace KelpMLTests
