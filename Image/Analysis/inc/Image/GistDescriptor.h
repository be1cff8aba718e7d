#pragma once
// GIST descriptors ("Image.Analysis.GistDescriptorCalculator"): a whole image summarised in one vector.
// The image is turned gray and scaled into the image size, filtered with every filter of a Gabor bank,
// and the mean response over each block of a regular grid, pixel / 255, becomes one element. The
// elements of one filter are contiguous, in the filters' order; within a filter block row 0 comes
// first, its blocks from left to right.
//
// When the scaled height h (or width w) is not a multiple of the grid's rows (columns), the first
// h mod rows block rows are one line taller (and the first w mod columns block columns one pixel
// wider) than the others, so that the blocks tile the scaled image.

#include <Image/GaborFilterBank.h>
#include <Image/Image.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

struct CGistDescriptorParams
{
	// At least one filter.
	LObj::CPtr<const IGaborFilterBank> FilterBank;
	// The box the image is scaled into (keeping its proportions); both sides at least 1, the height a
	// multiple of the grid's rows.
	LObj::CSize ImageSize;
	// Columns and rows of the block grid, both at least 1.
	LObj::CSize GridSize;
};

// Every computing call needs an image and prepares it anew; broken parameters, a scaled image with
// less than one pixel per block and a null image are internal errors.
class IGistDescriptorCalculator : public virtual LObj::IObject
{
public:
	virtual void SetImage(const IImage* image) = 0;
	// Filters × columns × rows elements in [0, 1], the filters in the bank's order.
	virtual void GetDescriptor(const CGistDescriptorParams& params, LObj::CArray<double>& descriptor) = 0;
	// A gray image of the elements (truncated 255 × value): one band of grid rows per scale (filters
	// whose wavelengths lie within 0.001 of the previous one), one grid of columns per filter of the
	// scale; filters sorted by wavelength, then orientation. Needs an image of equal resolutions.
	virtual LObj::CPtr<IImage> GetVisualDescriptor(const CGistDescriptorParams& params) = 0;
	// The descriptor as a float point descriptor.
	virtual LObj::CPtr<IPointDescriptor> GetInterfaceDescriptor(const CGistDescriptorParams& params) = 0;
	~IGistDescriptorCalculator() override = default;
};

} // namespace Image
