// The compressed convolution layers inside networks stored through the network archive: the same
// outputs as the convolution layer they were made from, the filter kept after a store (failed or
// not), and bad records.

#include <SparseTestTools.h>

#include <CnnConvCompressedLayer.h>

#include <KelpML/Dnn/LayerRegistry.h>

#include <cstring>

using Image::CCnnConvCompressedLayer;
using KelpML::CDnnBlob;
using LObj::CPtr;
using SparseTest::Bytes;

namespace {

// The fixed convolution under test: four 3 x 2 filters over 3 channels need 4 * 3 * 2 * 3 = 72
// values in the filter, and the four free terms go with the four filters. The uneven kernel, the
// stride set for the height alone and the non-zero free terms make a mixed-up parameter show in
// the output.
CPtr<KelpML::CConvLayer> denseConv(const std::vector<float>& filter)
{
	KelpML::IMathEngine& engine = KelpMLTests::Engine();
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(engine, "conv"));
	conv->SetFilterHeight(3);
	conv->SetFilterWidth(2);
	conv->SetStrideHeight(2);
	conv->SetPaddingHeight(1);
	conv->SetPaddingWidth(1);
	conv->SetFilterCount(4);
	conv->SetFilterData(KelpMLTests::BlobOf(KelpMLTests::MakeDesc({4, 1, 1, 3, 2, 1, 3}), filter));
	conv->SetFreeTermData(
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, 4}), {0.5f, -1, 0, 2}));
	return conv;
}

// A filter of 72 values from few distinct ones, some of them tiny.
std::vector<float> filterValues(std::mt19937& random)
{
	return SparseTest::SparseValues(random, 72, 0.3, {0.5f, -0.25f, 1.75f, 3e-7f, -8e-7f, 2e-6f});
}

// Builds the compressed layer named by TLayer from a dense one. The result is held by the common
// base class, so that the quantized and the sparse kinds fit into one table and one checking
// function.
template <class TLayer> CPtr<CCnnConvCompressedLayer> converted(const KelpML::CConvLayer& dense)
{
	return CPtr<CCnnConvCompressedLayer>(new TLayer(dense));
}

// Equal to the bit, NaNs included.
bool sameBits(const std::vector<float>& first, const std::vector<float>& second)
{
	return first.size() == second.size() && std::memcmp(first.data(), second.data(), first.size() * 4) == 0;
}

// Puts the layer into a new one-layer network for a single run. Layers made in the argument list
// live until the end of the full expression, which is long enough for the returned values to be
// copied out.
std::vector<float> run(KelpML::CBaseLayer& layer, const CPtr<CDnnBlob>& input)
{
	return KelpMLTests::COneLayerNet(layer, {input}).Run();
}

} // namespace

// Each case takes one layer through conversion, a first run, a store and load of the whole
// network, and a second run of the layer that was stored.
TEST(CnnConvCompressedLayerTest, ComputesTheConvolutionItWasMadeFromStoredAndLoaded)
{
	std::mt19937 random(41);
	const std::vector<float> filter = filterValues(random);
	std::vector<float> sparseFilter = filter;
	for (float& value : sparseFilter) {
		// The sparse layer drops values below 1e-6 in magnitude when stored: 3e-7 and -8e-7 become
		// 0, while 2e-6 stays.
		value = std::abs(value) < 1e-6f ? 0.f : value;
	}
	const CPtr<CDnnBlob> input =
	    KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({1, 2, 1, 7, 6, 1, 3}));
	const struct
	{
		const char* ClassName;
		CPtr<CCnnConvCompressedLayer> Layer;
		// The filter expected after loading. The quantized kinds give all values back exactly,
		// tiny ones too; the sparse kind gives back the filter with the tiny values zeroed.
		std::vector<float> Filter;
	} cases[] = {
	    {"Image.Analysis.ConvByteQuantizedLayer",
	     converted<Image::CCnnConvQuantizedLayer<unsigned char>>(*denseConv(filter)), filter},
	    {"Image.Analysis.ConvShortQuantizedLayer",
	     converted<Image::CCnnConvQuantizedLayer<unsigned short>>(*denseConv(filter)), filter},
	    {"Image.Analysis.ConvSparseLayer", converted<Image::CCnnConvSparseLayer>(*denseConv(filter)),
	     sparseFilter},
	};
	for (const auto& [className, layer, expectedFilter] : cases) {
		EXPECT_STREQ(KelpML::GetLayerClass(*layer), className);
		EXPECT_EQ(layer->GetName(), "conv");
		const std::vector<float> expected = run(*denseConv(expectedFilter), input);
		KelpMLTests::COneLayerNet net(*layer, {input});
		// Before any store the layer still computes with the full filter, so the comparison is
		// with the dense layer of the original values, even for the sparse kind.
		EXPECT_EQ(net.Run(), run(*denseConv(filter), input)) << className;

		const CPtr<KelpML::CDnn> loaded = SparseTest::ThroughNetworkArchive(net.Dnn());
		EXPECT_EQ(SparseTest::RunNetwork(*loaded, {input}), expected) << className;
		const CPtr<KelpML::CConvLayer> loadedLayer =
		    LObj::CheckedCast<KelpML::CConvLayer>(loaded->GetLayer("conv"));
		EXPECT_EQ(KelpMLTests::ValuesOf(*loadedLayer->GetFilterData()), expectedFilter) << className;
		EXPECT_EQ(loadedLayer->GetFilterData()->GetDepth(), 1);
		EXPECT_EQ(loadedLayer->GetFilterData()->GetBatchWidth(), 4);
		// The stored layer still has its filter and computes as before.
		EXPECT_EQ(KelpMLTests::ValuesOf(*layer->GetFilterData()), filter) << className;
		EXPECT_EQ(net.Run(), run(*denseConv(filter), input)) << className;

		const Bytes bytes =
		    SparseTest::Stored([&](LObj::CArchive& archive) { net.Dnn().Serialize(archive); });
		// A new network is made for each attempt, so that what a broken load leaves behind cannot
		// affect the next one.
		SparseTest::ExpectTruncationsRefused(bytes, [](LObj::CArchive& archive) {
			CPtr<KelpML::CDnn>(new KelpML::CDnn(KelpMLTests::Engine()))->Serialize(archive);
		});
	}
}

TEST(CnnConvCompressedLayerTest, RefusedStoresKeepTheFilterAndTheArchive)
{
	std::mt19937 random(42);
	const CPtr<CDnnBlob> input =
	    KelpMLTests::RandomBlob(random, KelpMLTests::MakeDesc({1, 1, 1, 5, 4, 1, 3}));
	// Runs the layer, lets a store fail, then compares the filter and the output with copies taken
	// before the store.
	const auto check = [&](const char* what, const CPtr<CCnnConvCompressedLayer>& layer) {
		KelpMLTests::COneLayerNet net(*layer, {input});
		const std::vector<float> before = net.Run();
		const std::vector<float> filter = KelpMLTests::ValuesOf(*layer->GetFilterData());
		const Bytes bytes = SparseTest::Stored([&](LObj::CArchive& archive) {
			// Four bytes go in ahead of the layer. A size of 4 afterwards proves that the refused
			// store added nothing, not even a version.
			archive << int32_t{7};
			EXPECT_THROW(layer->Serialize(archive), LObj::CInternalError) << what;
		});
		EXPECT_EQ(bytes.Size(), 4) << what;
		// A fatal assertion leaves just this lambda, so the later calls of check still run.
		ASSERT_NE(layer->GetFilterData(), nullptr) << what;
		// Compared by bits because a NaN is not equal to itself; plain vector equality would fail
		// for the NaN case even with an untouched filter.
		EXPECT_TRUE(sameBits(KelpMLTests::ValuesOf(*layer->GetFilterData()), filter)) << what;
		EXPECT_TRUE(sameBits(net.Run(), before)) << what;
	};
	// 256 distinct values (0 among them) for 8-bit codes.
	std::vector<float> values256(15 * 18);
	for (size_t i = 0; i < values256.size(); i++) {
		values256[i] = static_cast<float>(i % 256);
	}
	const CPtr<KelpML::CConvLayer> dense = denseConv(filterValues(random));
	dense->SetFilterCount(15);
	dense->SetFilterData(KelpMLTests::BlobOf(KelpMLTests::MakeDesc({15, 1, 1, 3, 2, 1, 3}), values256));
	// The free terms set by denseConv are four, one per filter, and would not match 15 filters.
	dense->SetFreeTermData(nullptr);
	check("256 distinct values", converted<Image::CCnnConvQuantizedLayer<unsigned char>>(*dense));

	std::vector<float> withNan = filterValues(random);
	withNan[5] = NAN;
	// Few distinct values and 16-bit codes leave the NaN as the reason for the refusal.
	check("a NaN", converted<Image::CCnnConvQuantizedLayer<unsigned short>>(*denseConv(withNan)));

	// The record could not hold a filter's depth.
	const CPtr<CCnnConvCompressedLayer> deep =
	    converted<Image::CCnnConvSparseLayer>(*denseConv(filterValues(random)));
	// The same 72 values, now with depth 3 and one channel in place of depth 1 and three channels.
	deep->SetFilterData(
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({4, 1, 1, 3, 2, 3, 1}), filterValues(random)));
	const Bytes bytes = SparseTest::Stored(
	    [&](LObj::CArchive& archive) { EXPECT_THROW(deep->Serialize(archive), LObj::CInternalError); });
	EXPECT_TRUE(bytes.IsEmpty());
	EXPECT_EQ(deep->GetFilterData()->GetDepth(), 3);
}

TEST(CnnConvCompressedLayerTest, BadRecordsAreRefused)
{
	std::mt19937 random(43);
	const CPtr<CCnnConvCompressedLayer> layer =
	    converted<Image::CCnnConvQuantizedLayer<unsigned char>>(*denseConv(filterValues(random)));
	const Bytes good = SparseTest::Stored([&](LObj::CArchive& archive) { layer->Serialize(archive); });
	// One target takes all the loads below, the good record as well as the bad ones.
	const CPtr<KelpML::CBaseLayer> target =
	    KelpML::CreateLayer("Image.Analysis.ConvByteQuantizedLayer", KelpMLTests::Engine());
	const auto load = [&](const Bytes& bytes) {
		SparseTest::Load(bytes, [&](LObj::CArchive& archive) { target->Serialize(archive); });
	};
	// The unchanged record has to load first; it shows that the refusals below come from the
	// altered bytes.
	load(good);
	Bytes version1 = good;
	version1[0] = 1;
	SparseTest::ExpectCheckError([&] { load(version1); }, LObj::ERR_BAD_ARCHIVE_VERSION, "layer version 1");
	// The library's part with a filter of its own.
	const Bytes withDenseFilter = SparseTest::Stored([&](LObj::CArchive& archive) {
		// A valid version 0 comes first, so that loading gets past the version check and fails on
		// the dense filter stored by the base class.
		archive.WriteSmallValue(0);
		denseConv(filterValues(random))->KelpML::CConvLayer::Serialize(archive);
	});
	SparseTest::ExpectCheckError([&] { load(withDenseFilter); }, LObj::ERR_BAD_ARCHIVE, "a dense filter");
}
