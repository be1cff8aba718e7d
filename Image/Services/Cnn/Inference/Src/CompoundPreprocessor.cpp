/*
 * Passes an image through a list of pre-processors, handing each step's result and the shared
 * converter to the next step.
 */
#include "CompoundPreprocessor.h"

namespace Image::Cnn {

void CImageCompoundPreprocessor::AddPreprocessor(IImagePreprocessor* preprocessor)
{
	LOBJ_CHECK(preprocessor != nullptr);
	chain.Add(LObj::CPtr<IImagePreprocessor>(preprocessor));
}

void CImageCompoundPreprocessor::RemovePreprocessor(IImagePreprocessor* preprocessor)
{
	LOBJ_CHECK(preprocessor != nullptr);
	for (int i = 0; i < chain.Size(); i++) {
		// Entries are compared by address, so an equal but separate object does not match.
		if (chain[i].Ptr() == preprocessor) {
			chain.DeleteAt(i);
			return;
		}
	}
}

LObj::CPtr<const IImage>
CImageCompoundPreprocessor::PreprocessImage(const IImage* image,
                                            ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(!chain.IsEmpty());
	// Owns each intermediate image while the following step reads it.
	LObj::CPtr<const IImage> current(image);
	for (const LObj::CPtr<IImagePreprocessor>& step : chain) {
		LOBJ_CHECK(step != nullptr);
		current = step->PreprocessImage(current.Ptr(), converter);
	}
	return current;
}

} // namespace Image::Cnn
