/*
 * Finds face landmarks by calling a dynamically loaded library through plain C entry points. The
 * library is loaded by the constructor and freed by the destructor. The calls build on state
 * inside the library: Initialize gives it its data folder, OpenImage sets the current image, and
 * Search works on that image, so they belong in this order.
 */
#include "StasmWrapper.h"

#include <LObj/FileSystem.h>

#include <algorithm>
#include <array>

namespace Image {

const LObj::CError ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND("ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND",
                                                      "the face landmark library is missing");

namespace {

constexpr wchar_t stasmModuleName[] = L"Image.Library.STASM";
constexpr int LandmarkCount = 77;

using TInit = int (*)(const char* dataDirectory, int trace);
using TOpenImage = int (*)(const char* pixels, int width, int height, const char* path, int multiFace,
                           int minWidth);
using TSearchAuto = int (*)(int* foundFace, float* landmarks);

} // namespace

CStasmWrapper::CStasmWrapper()
{
	loadStasmDll();
}

CStasmWrapper::~CStasmWrapper()
{
	unloadStasmDll();
}

void CStasmWrapper::loadStasmDll()
{
	if (dll.IsLoaded()) {
		return;
	}
	const LObj::CUnicodeString path = LObj::FileSystem::BuildModulePath(stasmModuleName);
	// Checking for the file first gives a missing library its own error, apart from a failure
	// while loading it.
	if (!LObj::FileSystem::AccessFile(path)) {
		LObj::GenerateCheck(ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND);
	}
	dll.Load(path);
}

void CStasmWrapper::unloadStasmDll()
{
	if (dll.IsLoaded()) {
		dll.Free();
	}
}

bool CStasmWrapper::Initialize(const LObj::CUnicodeString& dataDirectory)
{
	LOBJ_CHECK(!dataDirectory.empty());
	const auto init = entryPoint<TInit>("stasm_init");
	return init(LObj::Utf8FromUnicode(dataDirectory).Ptr(), 0) != 0;
}

bool CStasmWrapper::OpenImage(const CGrayContiguousImage& image)
{
	// The product is taken in 64 bits, so large sides cannot overflow and match the byte count by
	// accident.
	LOBJ_CHECK(image.Width >= 0 && image.Height >= 0 &&
	           static_cast<long long>(image.Width) * image.Height == image.Pixels.Size());
	const auto openImage = entryPoint<TOpenImage>("stasm_open_image");
	// An empty image has no first byte to point at, so null is passed with its sizes.
	const char* pixels =
	    image.Pixels.IsEmpty() ? nullptr : reinterpret_cast<const char*>(image.Pixels.GetPtr());
	return openImage(pixels, image.Width, image.Height, "", 0, 10) != 0;
}

bool CStasmWrapper::Search(LObj::CArray<CFPoint>& points)
{
	const auto searchAuto = entryPoint<TSearchAuto>("stasm_search_auto");
	int foundFace = 0;
	std::array<float, 2 * LandmarkCount> landmarks{};
	const bool succeeded = searchAuto(&foundFace, landmarks.data()) != 0;
	// A search can succeed and still find no face, so both values are tested.
	if (!succeeded || foundFace == 0) {
		points.DeleteAll();
		return false;
	}
	points.SetSize(LandmarkCount);
	for (int i = 0; i < LandmarkCount; i++) {
		// The library writes x and y in turn: landmark 5 is read from elements 10 and 11.
		points[i] = CFPoint(landmarks[2 * i], landmarks[2 * i + 1]);
	}
	return true;
}

} // namespace Image
