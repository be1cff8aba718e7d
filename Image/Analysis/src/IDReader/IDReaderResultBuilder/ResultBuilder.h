#pragma once
// Builds the reader results of one image: the preview (the document's pages without background, cut
// out of the original again; several pages resized to their mean size and stacked top to bottom) and
// its converter are made from the current image context when the builder is created, the field lines
// are added one by one.

#include <IDReaderContext.h>
#include <IDReaderResult.h>

#include <Image/IDReader.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CResultBuilder
{
public:
	// The context must have a current image context with at least one page.
	explicit CResultBuilder(const CContext* context);

	// The quadrangle lies on the original image.
	void AddField(const LObj::CUnicodeString& name, const LObj::CVector<CFPoint, 4>& quadrangle,
	              double confidence);
	// A new result each time.
	LObj::CPtr<CResult> Build(const LObj::CUnicodeString& documentName, TIDReaderStatus status) const;

private:
	LObj::CPtr<CImageInformation> imageInformation;
	LObj::CArray<LObj::CPtr<const CFieldInformation>> fields;

	static LObj::CPtr<CImageInformation> makePreviewOnePage(const CImageContext& imageContext);
	static LObj::CPtr<CImageInformation> makePreviewMultiplePages(const CImageContext& imageContext);
};

} // namespace Image::IDReader
