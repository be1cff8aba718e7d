#pragma once
// The active-shape-model library, loaded from the modules folder by its module name
// "Image.Library.STASM" and kept loaded while the wrapper lives. Its entry points are looked up by
// name on every call; a missing one is the internal error.

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Module.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image {

// Raised when the library's file is not in the modules folder.
extern const LObj::CError ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND;

// Gray pixels as the library takes them: rows one after another, row stride = width.
struct CGrayContiguousImage
{
	LObj::CFastArray<unsigned char, 1> Pixels;
	int Width = 0;
	int Height = 0;
};

class CStasmWrapper : public virtual LObj::IObject
{
public:
	// Raises ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND when the library's file does not exist.
	CStasmWrapper();
	~CStasmWrapper() override;

	// The library's data folder (not empty); whether the library accepted it.
	bool Initialize(const LObj::CUnicodeString& dataDirectory);
	// Makes the image the library's current one; its size must match its bytes.
	bool OpenImage(const CGrayContiguousImage& image);
	// The 77 landmarks of the current image's face; false, with points emptied, when the search
	// fails or finds no face.
	bool Search(LObj::CArray<CFPoint>& points);

private:
	LObj::CDll dll;

	void loadStasmDll();
	void unloadStasmDll();
	template <class F> F entryPoint(const char* name) const
	{
		const F function = dll.GetFunction<F>(name);
		LOBJ_CHECK(function != nullptr);
		return function;
	}
};

} // namespace Image
