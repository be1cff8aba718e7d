/*
 * Turns the settings of an input layer into a plane of cell coordinates, which depends on the size
 * of an image and never on its pixels. Initialize or a loading Serialize must set the scale, the
 * maximum and the axis first, since the scale starts at -1 and the later calls check it.
 * GetBlobDescByImageSize then gives the shape of the input, and FillImageData writes the plane of
 * one object of a blob of that shape. One table of names serves the settings and the text
 * conversions at the end.
 */
#include "CnnCoordinatesBlobFiller.h"

#include <LObj/Archive.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

const LObj::CError ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION("ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION",
                                                            "a coordinates layer configured wrongly");

LOBJ_REGISTER_CLASS(CCnnCoordinatesBlobFiller, L"CoordinatesBlobFiller");

namespace {

const std::initializer_list<std::pair<const wchar_t*, CCnnCoordinatesBlobFiller::TCoordinate>>
    coordinateStringTable = {{L"X", CCnnCoordinatesBlobFiller::C_X}, {L"Y", CCnnCoordinatesBlobFiller::C_Y}};

const wchar_t* const section = L"BlobFillerParams";

// The getters in Initialize are passed a fallback value (C_X or -1), so each key is tested here
// first and a missing one is an error that carries the layer name.
void requireParam(const KelpML::CDnnSettingsReader& settings, const LObj::CUnicodeString& layerName,
                  const wchar_t* key)
{
	if (!settings.HasNetworkLayerParam(layerName, section, key)) {
		LObj::GenerateCheck(ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION, layerName);
	}
}

} // namespace

void CCnnCoordinatesBlobFiller::Initialize(const KelpML::CDnnSettingsReader& settings,
                                           const LObj::CUnicodeString& layerName)
{
	requireParam(settings, layerName, L"Coordinate");
	coordinate =
	    settings.GetNetworkLayerParamValue(layerName, section, L"Coordinate", C_X, coordinateStringTable);
	requireParam(settings, layerName, L"Scale");
	scale = settings.GetNetworkLayerParamValue(layerName, section, L"Scale", -1);
	requireParam(settings, layerName, L"MaxCooridnate");
	maxCoordinate = settings.GetNetworkLayerParamValue(layerName, section, L"MaxCooridnate", -1);
}

KelpML::CBlobDesc CCnnCoordinatesBlobFiller::GetBlobDescByImageSize(const LObj::CSize& imageSize,
                                                                    int batchSize) const
{
	// Fails on a filler not yet configured, and keeps the divisions below from meeting zero.
	LOBJ_CHECK(scale >= 1);
	LOBJ_CHECK(imageSize.cx % scale == 0 && imageSize.cy % scale == 0);
	KelpML::CBlobDesc desc(KelpML::CT_Int);
	desc.SetDimSize(KelpML::BD_BatchWidth, batchSize);
	// With scale 8 an image 640 wide and 480 high gives a grid 80 wide and 60 high.
	desc.SetDimSize(KelpML::BD_Height, imageSize.cy / scale);
	desc.SetDimSize(KelpML::BD_Width, imageSize.cx / scale);
	return desc;
}

void CCnnCoordinatesBlobFiller::FillImageData(const IImage* image, int objectIndex,
                                              KelpML::CDnnBlob* blob) const
{
	LOBJ_CHECK(blob != nullptr);
	LOBJ_CHECK(scale >= 1 && maxCoordinate >= 1);
	LOBJ_CHECK(blob->GetChannelsCount() == 1 && blob->GetDepth() == 1);
	LOBJ_CHECK(objectIndex >= 0 && objectIndex < blob->GetObjectCount());
	LOBJ_CHECK(image != nullptr && image->GetImageInfo() != nullptr);
	const int height = blob->GetHeight();
	const int width = blob->GetWidth();
	LOBJ_CHECK(image->GetImageInfo()->GetWidth() == scale * width);
	LOBJ_CHECK(image->GetImageInfo()->GetHeight() == scale * height);
	LObj::CArray<int> values;
	values.SetSize(height * width);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// Row by row, clamped: for X, width 6 and maximum 3 each row is 0 1 2 3 3 3; for Y row
			// 5 would be all 3.
			values[y * width + x] = std::min(coordinate == C_X ? x : y, maxCoordinate);
		}
	}
	blob->GetMathEngine().DataExchangeTyped(blob->GetObjectData<int>(objectIndex), values.GetPtr(),
	                                        values.Size());
}

void CCnnCoordinatesBlobFiller::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << scale << maxCoordinate;
		archive.WriteSmallValue(coordinate);
		return;
	}
	// Reading goes to locals first, so a bad coordinate is refused before any member has changed.
	int readScale = 0;
	int readMaximum = 0;
	archive >> readScale >> readMaximum;
	const int readCoordinate = archive.ReadSmallValue();
	if (readCoordinate != C_X && readCoordinate != C_Y) {
		archive.ThrowBadArchive();
	}
	scale = readScale;
	maxCoordinate = readMaximum;
	coordinate = static_cast<TCoordinate>(readCoordinate);
}

} // namespace Image

namespace LObj {

CUnicodeString UnicodeStr(Image::CCnnCoordinatesBlobFiller::TCoordinate coordinate)
{
	for (const auto& [name, value] : Image::coordinateStringTable) {
		if (value == coordinate) {
			return name;
		}
	}
	// Reached only by a value that is not in the table, such as a number cast to the enum.
	GenerateInternalError(__FILE__, __LINE__);
}

bool Value(const CUnicodeString& text, Image::CCnnCoordinatesBlobFiller::TCoordinate& coordinate)
{
	return Value(std::wstring_view(text), coordinate, Image::coordinateStringTable);
}

} // namespace LObj
