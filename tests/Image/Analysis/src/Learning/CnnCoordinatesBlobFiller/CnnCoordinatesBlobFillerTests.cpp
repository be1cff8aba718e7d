/*
 * Checks a blob filler that ignores what an image shows and writes the column or row number of
 * each cell, capped at a maximum, into an integer blob. A filler is set up from network settings
 * or from an archive, then asked for a blob that suits an image size, and then fills one object of
 * it. The helpers run these steps for a given image size and build the expected plane. The tests
 * cover the values, broken preconditions, bad settings, a full run through a stored network, and
 * the archive.
 */
#include <CnnCoordinatesBlobFiller.h>
#include <CnnRunner.h>

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <vector>

using Image::CCnnCoordinatesBlobFiller;
using LObj::CPtr;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Names the section of the settings and is also the name of the source layer in the runner test;
// the two have to agree for the filler to find its parameters there.
const wchar_t* const layer = L"coords";

// A null argument leaves its key out altogether, which is how the tests get a missing setting as
// opposed to a bad value.
KelpML::CDnnSettingsReader settings(const wchar_t* coordinate, const wchar_t* scale, const wchar_t* maximum)
{
	KelpML::CDnnSettingsReader reader;
	const std::pair<const wchar_t*, const wchar_t*> values[] = {
	    {L"Coordinate", coordinate}, {L"Scale", scale}, {L"MaxCooridnate", maximum}};
	for (const auto& [key, value] : values) {
		if (value != nullptr) {
			reader.SetNetworkLayerParam(layer, L"BlobFillerParams", key, value);
		}
	}
	return reader;
}

// Created by its registered name, so the registration is tested too. The scale is 4 image pixels
// per cell and the largest coordinate is 10.
CPtr<CCnnCoordinatesBlobFiller> filler(const wchar_t* coordinate)
{
	const CPtr<CCnnCoordinatesBlobFiller> result =
	    LObj::CastOrFail<CCnnCoordinatesBlobFiller>(LObj::DoCreateObject(L"CoordinatesBlobFiller"));
	result->Initialize(settings(coordinate, L"4", L"10"), layer);
	return result;
}

// The pixel pattern has no effect on the expected planes; what counts is the size.
CPtr<const Image::IImage> image(int width, int height)
{
	return TestImages::GrayImage(width, height, [](int x, int y) -> uint8_t { return (x + y) % 256; });
}

// Width and height are in image pixels. With the scale of 4, a 64 x 32 image gives 16 x 8 = 128
// values, row after row.
std::vector<int> filled(const CCnnCoordinatesBlobFiller& filler, int width, int height)
{
	const CPtr<KelpML::CDnnBlob> blob =
	    filler.CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {width, height}, 1);
	filler.FillImageData(image(width, height).Ptr(), 0, blob.Ptr());
	std::vector<int> values(blob->GetDataSize());
	blob->CopyTo(values.data());
	return values;
}

// Rows of 16 cells over 8 rows: for X each row is 0 … 10 then five 10s, for Y row y is all y.
std::vector<int> expectedPlane(bool columns)
{
	std::vector<int> values;
	for (int y = 0; y < 8; y++) {
		for (int x = 0; x < 16; x++) {
			// The cap shows in the columns alone: x = 12 gives 10, while y ends at 7 and never
			// reaches it.
			values.push_back(columns ? std::min(x, 10) : y);
		}
	}
	return values;
}

} // namespace

TEST(CnnCoordinatesBlobFillerTests, PlanesOfColumnsAndRows)
{
	const CPtr<CCnnCoordinatesBlobFiller> columns = filler(L"X");
	// 64 / 4 = 16 cells across and 32 / 4 = 8 down; the object count becomes the batch width.
	const KelpML::CBlobDesc desc = columns->GetBlobDescByImageSize({64, 32}, 3);
	EXPECT_EQ(desc.BatchWidth(), 3);
	EXPECT_EQ(desc.Height(), 8);
	EXPECT_EQ(desc.Width(), 16);
	EXPECT_EQ(desc.Channels(), 1);
	EXPECT_EQ(desc.GetDataType(), KelpML::CT_Int);
	EXPECT_EQ(filled(*columns, 64, 32), expectedPlane(true));
	// The lower-case name is accepted as well.
	EXPECT_EQ(filled(*filler(L"y"), 64, 32), expectedPlane(false));
}

TEST(CnnCoordinatesBlobFillerTests, ContractErrors)
{
	const CPtr<CCnnCoordinatesBlobFiller> columns = filler(L"X");
	// 63 leaves a remainder of 3 when divided by the scale of 4; sizes are not rounded.
	ExpectInternalError([&] { columns->GetBlobDescByImageSize({63, 32}, 1); }, "imageSize.cx % scale == 0");
	const CPtr<KelpML::CDnnBlob> blob =
	    columns->CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {64, 32}, 1);
	// The blob is 16 cells wide and so needs an image of 4 * 16 = 64 pixels; 60 is refused.
	ExpectInternalError([&] { columns->FillImageData(image(60, 32).Ptr(), 0, blob.Ptr()); },
	                    "GetWidth() == scale * width");
	// The blob holds one object, so index 0 is the last valid one.
	ExpectInternalError([&] { columns->FillImageData(image(64, 32).Ptr(), 1, blob.Ptr()); },
	                    "objectIndex < blob->GetObjectCount()");
	// The right shape with the wrong element type, so that nothing but the type check can fail.
	const CPtr<KelpML::CDnnBlob> floats = KelpML::CDnnBlob::Create2DImageBlob(
	    KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 1, 8, 16, 1);
	ExpectInternalError([&] { columns->FillImageData(image(64, 32).Ptr(), 0, floats.Ptr()); }, "CT_Int");
	// Without Initialize or a load, scale and maximum are below 1 and the checks stop any use. The
	// blob passed below comes from the initialised filler, since this one cannot describe a blob.
	const CPtr<CCnnCoordinatesBlobFiller> uninitialised = new CCnnCoordinatesBlobFiller;
	ExpectInternalError([&] { uninitialised->GetBlobDescByImageSize({64, 32}, 1); }, "scale >= 1");
	ExpectInternalError([&] { uninitialised->FillImageData(image(64, 32).Ptr(), 0, blob.Ptr()); },
	                    "maxCoordinate >= 1");
}

TEST(CnnCoordinatesBlobFillerTests, SettingsErrors)
{
	CCnnCoordinatesBlobFiller target;
	// Returns a call to be made later by ExpectCheckError. It holds its own copy of the reader,
	// while the target is shared by all the cases.
	const auto initialise = [&](const KelpML::CDnnSettingsReader& reader) {
		return [&target, reader] { target.Initialize(reader, layer); };
	};
	// A missing setting is reported with the name of the layer; a value that cannot be understood,
	// further down, is reported with the value itself.
	ExpectCheckError(initialise(settings(nullptr, L"4", L"10")),
	                 Image::ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION, layer);
	ExpectCheckError(initialise(settings(L"X", nullptr, L"10")),
	                 Image::ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION, layer);
	ExpectCheckError(initialise(settings(L"X", L"4", nullptr)),
	                 Image::ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION, layer);
	ExpectCheckError(initialise(settings(L"Z", L"4", L"10")), KelpML::ERR_INVALID_STRING_VALUE, L"Z");
	ExpectCheckError(initialise(settings(L"X", L"four", L"10")), KelpML::ERR_INVALID_STRING_VALUE, L"four");
}

TEST(CnnCoordinatesBlobFillerTests, NetworkInputThroughTheImageRunner)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "coords");
	const CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "plane");
	// The source feeds the sink directly, so the network's output is exactly what the filler
	// wrote.
	sink->Connect(*source);
	dnn->AddLayer(*source);
	dnn->AddLayer(*sink);
	const CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	// The filler is handed over without Initialize; its parameters come from the settings stored
	// for the layer of the same name.
	storage->SetBlobFiller("coords", new CCnnCoordinatesBlobFiller);
	storage->Settings().SetNetworkLayerParam(layer, L"BlobFillerParams", L"Coordinate", L"X");
	storage->Settings().SetNetworkLayerParam(layer, L"BlobFillerParams", L"Scale", L"4");
	storage->Settings().SetNetworkLayerParam(layer, L"BlobFillerParams", L"MaxCooridnate", L"10");

	Image::Cnn::CImageRunner runner(CnnTest::LoadedModel(CnnTest::StoredModel(*storage)).Ptr());
	runner.SetInput(image(64, 32).Ptr());
	runner.RunOnce(false);
	const CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// Fatal on purpose: the values are copied into a vector of int next, which makes sense for an
	// integer blob alone.
	ASSERT_EQ(output->GetDataType(), KelpML::CT_Int);
	std::vector<int> values(output->GetDataSize());
	output->CopyTo(values.data());
	EXPECT_EQ(values, expectedPlane(true));
}

TEST(CnnCoordinatesBlobFillerTests, ArchiveRoundTrip)
{
	const CPtr<CCnnCoordinatesBlobFiller> rows = filler(L"Y");
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		rows->Serialize(archive);
	}
	const LObj::CArray<unsigned char> bytes = file.GetBuffer();
	{
		LObj::CMemoryFile stored(bytes.GetPtr(), bytes.Size(), L"filler");
		LObj::CArchive archive(&stored, LObj::CArchive::load);
		// Initialize is not called: the coordinate, scale and maximum have to come from the
		// archive.
		CCnnCoordinatesBlobFiller loaded;
		loaded.Serialize(archive);
		EXPECT_EQ(filled(loaded, 64, 32), expectedPlane(false));
	}
	LObj::CArray<unsigned char> newer = bytes;
	// The first byte is the version. 0 is the one written, and 1 has to be refused.
	newer[0] = 1;
	LObj::CMemoryFile stored(newer.GetPtr(), newer.Size(), L"filler");
	LObj::CArchive archive(&stored, LObj::CArchive::load);
	CCnnCoordinatesBlobFiller loaded;
	ExpectCheckError([&] { loaded.Serialize(archive); }, LObj::ERR_BAD_ARCHIVE_VERSION);
}
