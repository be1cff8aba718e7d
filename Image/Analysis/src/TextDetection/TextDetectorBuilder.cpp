/*
 * Turns the builder's stored settings into a text detector: camera photos get a CRAFT detector,
 * every other source a FAST one. Build requires a positive image size first, because both branches
 * derive their parameters from it and the text size.
 */
#include "TextDetectorBuilder.h"

#include "CRAFTParamsFactory.h"
#include "CRAFTTextDetector.h"
#include "FASTTextDetector.h"

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CTextDetectorBuilder, L"Image.Analysis.TextDetectorBuilder");

LObj::CPtr<ITextDetector> CTextDetectorBuilder::Build()
{
	LOBJ_CHECK(static_cast<const ITextDetectorBuilder*>(this)->Check());
	return imageSource == IS_CameraPhoto ? createDetectorForPhoto() : createDetectorForNotPhoto();
}

LObj::CPtr<ITextDetector> CTextDetectorBuilder::createDetectorForPhoto() const
{
	// Only receipts have parameters of their own; any other content, the initial one included,
	// takes the A4 set.
	const CCRAFTParamsFactory factory;
	const CCRAFTDetectorParams params = imageContent == IC_Receipt
	                                        ? factory.CreateReceiptParams(sourceImageSize, textSize)
	                                        : factory.CreateA4Params(sourceImageSize, textSize);
	return LObj::CPtr<ITextDetector>(new CCRAFTDetector(params));
}

LObj::CPtr<ITextDetector> CTextDetectorBuilder::createDetectorForNotPhoto() const
{
	return LObj::CPtr<ITextDetector>(
	    new CFASTTextDetector(CFASTTextDetector::CalculateSourceImageScale(sourceImageSize, textSize)));
}

} // namespace Image
