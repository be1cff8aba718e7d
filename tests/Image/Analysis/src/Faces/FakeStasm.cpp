// A stand-in of the active-shape-model library for the wrapper's tests: it records what it is
// handed and answers as the test configures it through fake_configure. Built twice: with all three
// entry points, and (FAKE_STASM_WITHOUT_SEARCH) without "stasm_search_auto".

#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct CRecord
{
	std::string Directory;
	std::vector<unsigned char> Pixels;
	bool NullPixels = false;
	int Width = -1;
	int Height = -1;
	std::string Path = "unset";
	int MultiFace = -1;
	int MinWidth = -1;
	// What the search found in its arguments before writing them.
	int FlagOnEntry = -1;
	bool BufferZeroOnEntry = false;
	int Searches = 0;
};

CRecord record;
int searchResult = 1;
int foundFace = 1;

} // namespace

FAKE_EXPORT void fake_configure(int result, int found)
{
	record = CRecord();
	searchResult = result;
	foundFace = found;
}

FAKE_EXPORT const char* fake_directory()
{
	return record.Directory.c_str();
}

FAKE_EXPORT const unsigned char* fake_pixels(int* width, int* height, int* isNull)
{
	*width = record.Width;
	*height = record.Height;
	*isNull = record.NullPixels ? 1 : 0;
	return record.Pixels.data();
}

// Path, multi-face and minimum-width arguments of the last open, and what the last search saw.
FAKE_EXPORT void fake_arguments(const char** path, int* multiFace, int* minWidth, int* flagOnEntry,
                                int* bufferZeroOnEntry, int* searches)
{
	*path = record.Path.c_str();
	*multiFace = record.MultiFace;
	*minWidth = record.MinWidth;
	*flagOnEntry = record.FlagOnEntry;
	*bufferZeroOnEntry = record.BufferZeroOnEntry ? 1 : 0;
	*searches = record.Searches;
}

FAKE_EXPORT int stasm_init(const char* directory, int /*trace*/)
{
	record.Directory = directory;
	return 1;
}

FAKE_EXPORT int stasm_open_image(const char* pixels, int width, int height, const char* path, int multiFace,
                                 int minWidth)
{
	record.NullPixels = pixels == nullptr;
	record.Pixels.assign(pixels, pixels + (pixels != nullptr ? width * height : 0));
	record.Width = width;
	record.Height = height;
	record.Path = path;
	record.MultiFace = multiFace;
	record.MinWidth = minWidth;
	return 1;
}

#ifndef FAKE_STASM_WITHOUT_SEARCH
// Landmark i is (i, 1000 + i) when the face is found.
FAKE_EXPORT int stasm_search_auto(int* found, float* landmarks)
{
	record.Searches++;
	record.FlagOnEntry = *found;
	record.BufferZeroOnEntry = true;
	for (int i = 0; i < 154; i++) {
		record.BufferZeroOnEntry = record.BufferZeroOnEntry && landmarks[i] == 0;
	}
	for (int i = 0; i < 77; i++) {
		landmarks[2 * i] = static_cast<float>(i);
		landmarks[2 * i + 1] = static_cast<float>(1000 + i);
	}
	*found = foundFace;
	return searchResult;
}
#endif
