#pragma once
// A chain of pre-processors applied in order, each to the previous one's result, all appending to
// one converter. It takes no parameters.

#include "ImagePreprocessor.h"

#include <LObj/Array.h>

namespace Image::Cnn {

class CImageCompoundPreprocessor : public IImagePreprocessor
{
public:
	// Appends at the end; the same pre-processor may stand in the chain more than once.
	void AddPreprocessor(IImagePreprocessor* preprocessor);
	// Removes the first entry that is this very object; one not in the chain changes nothing.
	void RemovePreprocessor(IImagePreprocessor* preprocessor);

	void SetParams(const LObj::IObject* /*params*/) override {}
	LObj::CPtr<const LObj::IObject> GetParams() const override { return nullptr; }
	// The chain must not be empty.
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const override;

private:
	LObj::CArray<LObj::CPtr<IImagePreprocessor>> chain;
};

} // namespace Image::Cnn
