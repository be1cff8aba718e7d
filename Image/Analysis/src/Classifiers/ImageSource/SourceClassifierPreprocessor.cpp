/*
 * Builds the eleven inputs of the photo/scan network from one image. The class method hands over
 * to the free function, which stretches the image for element 0 and then cuts the ten patches from
 * the unscaled original, so they keep its fine detail.
 */
#include "SourceClassifierPreprocessor.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

namespace Image {

namespace {

// The grid's places along one side.
struct CAxisPlaces
{
	// Members are initialised in declaration order, so Third must stay ahead of Sixth, which is
	// computed from it. A size of 300 gives 100, 50 and 150.
	int Third;
	int Sixth;
	int Half;

	explicit CAxisPlaces(int size) : Third(size / 3), Sixth(Third / 2), Half(size / 2) {}
};

} // namespace

CSourceNetInputs CImageSourceFixedCropPreprocessor::Preprocess(const IImage* image) const
{
	return preprocessPatches(image);
}

CSourceNetInputs preprocessPatches(const IImage* image)
{
	CSourceNetInputs inputs;
	LOBJ_CHECK(image != nullptr);
	LObj::CPtr<const IImage> source = image;
	if (image->GetFormat() == IF_BlackAndWhite) {
		source = ConvertToGrayImage(image, nullptr);
	}
	inputs[0] = StretchImage(source.Ptr(), CImageSourceFixedCropPreprocessor::GetMainImageSize(), 0, 0,
	                         SM_Default, nullptr);

	const CAxisPlaces x(image->GetImageInfo()->GetWidth());
	const CAxisPlaces y(image->GetImageInfo()->GetHeight());
	const LObj::CPoint centres[10] = {
	    {x.Third, y.Third},
	    {2 * x.Third, y.Third},
	    {x.Third, 2 * y.Third},
	    {2 * x.Third, 2 * y.Third},
	    {x.Sixth, y.Sixth},
	    {2 * x.Third + x.Sixth, y.Sixth},
	    {x.Sixth, 2 * y.Third + y.Sixth},
	    {2 * x.Third + x.Sixth, 2 * y.Third + y.Sixth},
	    {x.Half, y.Half},
	    {x.Half, y.Sixth},
	};
	const LObj::CSize patch = CImageSourceFixedCropPreprocessor::GetCropImageSize();
	for (int i = 0; i < 10; i++) {
		const LObj::CPoint& centre = centres[i];
		// The outermost centres lie a sixth in from the edges, so patches reaching 16 pixels to
		// each side stay inside once both sides have 96 pixels.
		inputs[i + 1] = CutImage(image,
		                         LObj::CRect(centre.x - patch.cx / 2, centre.y - patch.cy / 2,
		                                     centre.x + patch.cx / 2, centre.y + patch.cy / 2),
		                         nullptr);
	}
	return inputs;
}

} // namespace Image
