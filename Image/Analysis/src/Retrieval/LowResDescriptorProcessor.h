#pragma once
// The low-resolution descriptor processor ("Image.Analysis.LowResDescriptorProcessor").

#include <Image/LowResDescriptor.h>

#include <vector>

namespace Image {

class CLowResDescriptorProcessor : public ILowResDescriptorProcessor
{
public:
	CLowResImageDescriptor BuildLowResDescriptor(const IImage* image, LObj::CSize size, int levels,
	                                             unsigned flags) const override;
	void BuildLowResDescriptorsPool(const IImage* image, LObj::CSize size,
	                                const LObj::CArray<LObj::CRect>& rects, const LObj::CArray<int>& levels,
	                                const LObj::CArray<unsigned>& flags,
	                                LObj::CArray<CLowResImageDescriptor>& result) const override;

	// gray · levels / 256.
	static unsigned char getScaledGrayLevel(unsigned char gray, int levels)
	{
		return static_cast<unsigned char>(gray * levels / 256);
	}

private:
	// The gray thumbnail of the size, row by row, and the integer mean of its pixels.
	static std::vector<unsigned char> thumbnailOf(const IImage* image, LObj::CSize size, int& mean);
	static unsigned char valueOf(unsigned char gray, int mean, int levels, unsigned flags);
};

} // namespace Image
