#pragma once
// Reader contexts of the tests: an original image and the corners of its pages, as the processor
// would make them (each page cut out to its own size).

#include <IDReaderContext.h>
#include <IDReaderUtils.h>

#include <ImageServicesFacades.h>

#include <vector>

namespace IDReaderTests {

inline LObj::CPtr<Image::IDReader::CContext>
ContextOf(const Image::IImage* original, const std::vector<Image::IDReader::Utils::CQuadrangle>& pages)
{
	using namespace Image::IDReader;
	LObj::CPtr<CImageContext> imageContext(new CImageContext(original));
	for (const Utils::CQuadrangle& corners : pages) {
		const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const LObj::CPtr<Image::IImage> page = Utils::CropByQuadrangle(original, converter.Ptr(), corners);
		imageContext->AddPageContext(
		    LObj::CPtr<CPageContext>(new CPageContext(corners, nullptr, page.Ptr(), converter.Ptr())).Ptr());
	}
	LObj::CPtr<CContext> context(new CContext);
	context->SetCurrentImageContext(imageContext.Ptr());
	return context;
}

// The two pages of a passport spread on an 1000 x 700 photograph: 400 x 280 and 420 x 300.
inline std::vector<Image::IDReader::Utils::CQuadrangle> PassportPages()
{
	return {{{50, 100}, {450, 100}, {450, 380}, {50, 380}}, {{500, 80}, {920, 80}, {920, 380}, {500, 380}}};
}

} // namespace IDReaderTests
