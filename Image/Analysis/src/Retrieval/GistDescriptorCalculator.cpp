/*
 * Computes GIST descriptors: the image is turned grey and scaled to fit a given size, each Gabor
 * filter of the bank is applied to it, and the mean response in each block of a grid becomes one
 * value. Every request runs checkAndInit first, which sets the sizes and the prepared image that
 * the later steps read. createFeaturesFromFilterBank then appends the blocks filter by filter. The
 * same values go out as plain numbers, as a point descriptor or as a grey picture with one band
 * per scale. SetImage has to be called before any request.
 */
#include "GistDescriptorCalculator.h"

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Image {

LOBJ_REGISTER_CLASS(CGistDescriptorCalculator, L"Image.Analysis.GistDescriptorCalculator");

void CGistDescriptorCalculator::SetImage(const IImage* newImage)
{
	LOBJ_CHECK(newImage != nullptr);
	image = newImage;
	// The prepared image belongs to the former image; checkAndInit makes a new one at the next
	// request.
	preparedImage = nullptr;
}

void CGistDescriptorCalculator::GetDescriptor(const CGistDescriptorParams& params,
                                              LObj::CArray<double>& descriptor)
{
	checkAndInit(params);
	LObj::CArray<CGaborFilterBankItem> filters;
	params.FilterBank->GetFilters(filters);
	LOBJ_CHECK(!filters.IsEmpty());
	createFeaturesFromFilterBank(filters, descriptor);
	// Value f · cx · cy + j · cx + i belongs to filter f, row j and column i of the grid, with the
	// filters in the order the bank returns them. A 4 × 4 grid and 20 filters give 320 values.
	LOBJ_CHECK(descriptor.Size() == gridSize.cx * gridSize.cy * filters.Size());
}

LObj::CPtr<IPointDescriptor>
CGistDescriptorCalculator::GetInterfaceDescriptor(const CGistDescriptorParams& params)
{
	LObj::CArray<double> values;
	GetDescriptor(params, values);
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
	descriptor->InitializeAsNonBinary(values.GetPtr(), values.Size());
	return LObj::CPtr<IPointDescriptor>(descriptor.Ptr());
}

LObj::CPtr<IImage> CGistDescriptorCalculator::GetVisualDescriptor(const CGistDescriptorParams& params)
{
	checkAndInit(params);
	LObj::CArray<CGaborFilterBankItem> filters;
	params.FilterBank->GetFilters(filters);
	// Sorting makes each scale one run of neighbouring filters. Wavelengths are compared exactly
	// here, because a tolerance would not give std::sort a consistent order; eps comes in only
	// when the runs are cut.
	std::sort(
	    filters.begin(), filters.end(), [](const CGaborFilterBankItem& a, const CGaborFilterBankItem& b) {
		    return a.Wavelength != b.Wavelength ? a.Wavelength < b.Wavelength : a.Orientation < b.Orientation;
	    });
	LObj::CArray<double> features;
	createFeaturesFromFilterBank(filters, features);

	// A scale starts at every filter whose wavelength moves on by more than eps; the last start is the
	// filter count.
	LObj::CArray<int> scaleStarts;
	scaleStarts.Add(0);
	// Each wavelength is compared with the one before it, not with the first of its scale, so a
	// chain of steps below eps stays one scale. Wavelengths 4, 4, 8, 8, 8 give the starts 0, 2, 5
	// and a longest scale of 3.
	for (int i = 1; i < filters.Size(); i++) {
		if (filters[i].Wavelength - filters[i - 1].Wavelength > eps) {
			scaleStarts.Add(i);
		}
	}
	scaleStarts.Add(filters.Size());
	int longestScale = 0;
	for (int s = 0; s + 1 < scaleStarts.Size(); s++) {
		longestScale = std::max(longestScale, scaleStarts[s + 1] - scaleStarts[s]);
	}

	const IImageInfo* info = image->GetImageInfo();
	// The new image is created with a single resolution, so both directions have to agree.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	LObj::CPtr<IImage> visual =
	    services->CreateGrayImage(longestScale * gridSize.cx, (scaleStarts.Size() - 1) * gridSize.cy,
	                              info->GetHorizontalResolution(), 4);
	fillImageWithValues(visual.Ptr(), scaleStarts, features);
	return visual;
}

void CGistDescriptorCalculator::checkAndInit(const CGistDescriptorParams& params)
{
	// All checks precede the assignments, so a failed one leaves the former sizes in place. The
	// grid sides must be at least 1 before the remainder below is taken.
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(params.ImageSize.cx >= 1 && params.ImageSize.cy >= 1);
	LOBJ_CHECK(params.GridSize.cx >= 1 && params.GridSize.cy >= 1);
	LOBJ_CHECK(params.ImageSize.cy % params.GridSize.cy == 0);
	LOBJ_CHECK(params.FilterBank != nullptr && params.FilterBank->GetBankSize() >= 1);
	imageSize = params.ImageSize;
	gridSize = params.GridSize;
	prepareForFeatureExtraction();
}

void CGistDescriptorCalculator::prepareForFeatureExtraction()
{
	const IImageInfo* info = image->GetImageInfo();
	// Small images are enlarged.
	const double scale = std::min(static_cast<double>(imageSize.cx) / info->GetWidth(),
	                              static_cast<double>(imageSize.cy) / info->GetHeight());
	// Using the smaller of the two ratios keeps the proportions and fits both sides: 512 × 384
	// into 256 × 256 scales by 0.5 to 256 × 192.
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image.Ptr(), nullptr);
	preparedImage = StretchImage(gray.Ptr(), scale, SM_Default, nullptr);
	const int width = preparedImage->GetImageInfo()->GetWidth();
	const int height = preparedImage->GetImageInfo()->GetHeight();
	LOBJ_CHECK(width <= imageSize.cx && height <= imageSize.cy);
	// The pixels left over by the division go one each to the first columns and rows: a width of
	// 250 in 4 columns gives 62 with remainder 2, hence widths 63, 63, 62, 62.
	blockSize = LObj::CSize(width / gridSize.cx, height / gridSize.cy);
	// An empty block would later make the mean divide by zero.
	LOBJ_CHECK(blockSize.cx >= 1 && blockSize.cy >= 1);
	remainders = LObj::CSize(width % gridSize.cx, height % gridSize.cy);
}

void CGistDescriptorCalculator::createFeaturesFromFilterBank(
    const LObj::CArray<CGaborFilterBankItem>& filters, LObj::CArray<double>& descriptor) const
{
	descriptor.DeleteAll();
	descriptor.SetBufferSize(filters.Size() * gridSize.cx * gridSize.cy);
	for (const CGaborFilterBankItem& filter : filters) {
		pushNewLocalBasedFeatures(filter, descriptor);
	}
}

LObj::CArray<int> CGistDescriptorCalculator::blockIndices(int length, int normal, int wider, int blocks)
{
	LObj::CArray<int> indices;
	indices.SetBufferSize(length);
	for (int block = 0; block < blocks; block++) {
		// Length 10 in 4 blocks has normal 2 and wider 2, giving 0 0 0 1 1 1 2 2 3 3.
		indices.Add(block, block < wider ? normal + 1 : normal);
	}
	LOBJ_CHECK(indices.Size() == length);
	return indices;
}

void CGistDescriptorCalculator::pushNewLocalBasedFeatures(const CGaborFilterBankItem& filter,
                                                          LObj::CArray<double>& descriptor) const
{
	const int columns = gridSize.cx;
	const int rows = gridSize.cy;
	const int width = preparedImage->GetImageInfo()->GetWidth();
	const int height = preparedImage->GetImageInfo()->GetHeight();
	const LObj::CArray<int> columnOf = blockIndices(width, blockSize.cx, remainders.cx, columns);
	const LObj::CArray<int> rowOf = blockIndices(height, blockSize.cy, remainders.cy, rows);

	// The filtered image goes as soon as its block sums are taken.
	std::vector<uint64_t> sums(static_cast<size_t>(columns) * rows, 0);
	{
		const LObj::CPtr<IImage> filtered =
		    FilterByGabor(preparedImage.Ptr(), filter.Sigma, filter.Wavelength, filter.Orientation,
		                  filter.AspectRatio, nullptr);
		// The loops below use the prepared image's width and height, so the filtered image has to
		// cover the same area.
		const auto* reader = dynamic_cast<const IGrayImageReader*>(filtered->GetReader());
		LOBJ_CHECK(reader != nullptr);
		const int* column = columnOf.GetPtr();
		for (int y = 0; y < height; y++) {
			const uint8_t* line = reader->GetLine(y);
			uint64_t* rowSums = sums.data() + static_cast<size_t>(rowOf[y]) * columns;
			for (int x = 0; x < width; x++) {
				// Pixels are summed as integers, so the sums are exact and rounding enters only at
				// the final division.
				rowSums[column[x]] += line[x];
			}
			reader->ReleaseLine(y);
		}
	}
	for (int j = 0; j < rows; j++) {
		// The first blocks are one longer, by the same rule as in blockIndices; the two must
		// agree, or a sum is divided by the wrong area.
		const int blockHeight = j < remainders.cy ? blockSize.cy + 1 : blockSize.cy;
		for (int i = 0; i < columns; i++) {
			const int blockWidth = i < remainders.cx ? blockSize.cx + 1 : blockSize.cx;
			// The mean of the block scaled to [0, 1]: a 2 × 2 block with pixels 255, 255, 0, 0
			// gives 510 / 255 / 4 = 0.5.
			descriptor.Add(static_cast<double>(sums[static_cast<size_t>(j) * columns + i]) / 255.0 /
			               (static_cast<double>(blockWidth) * blockHeight));
		}
	}
}

void CGistDescriptorCalculator::fillImageWithValues(IImage* visual, const LObj::CArray<int>& scaleStarts,
                                                    const LObj::CArray<double>& features) const
{
	auto* writer = dynamic_cast<IGrayImageWriter*>(visual->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	const int columns = gridSize.cx;
	const int rows = gridSize.cy;
	const int blocks = columns * rows;
	for (int s = 0; s + 1 < scaleStarts.Size(); s++) {
		for (int j = 0; j < rows; j++) {
			// Scale s takes the picture rows from s · rows, and its filter t the columns from t ·
			// columns. A scale with fewer filters than the longest one writes only the left part
			// of its lines.
			uint8_t* line = writer->GetLineBuffer(s * rows + j);
			for (int t = 0; t < scaleStarts[s + 1] - scaleStarts[s]; t++) {
				// Relies on the feature order of createFeaturesFromFilterBank, so the features
				// must come from the same sorted filter list as scaleStarts.
				const double* values = features.GetPtr() + static_cast<size_t>(scaleStarts[s] + t) * blocks;
				for (int i = 0; i < columns; i++) {
					// Values lie in [0, 1], so the product fits a byte; the fraction is cut off,
					// and 0.5 becomes 127.
					line[t * columns + i] = static_cast<uint8_t>(255 * values[j * columns + i]);
				}
			}
		}
		for (int j = 0; j < rows; j++) {
			writer->CommitLine(s * rows + j);
		}
	}
}

} // namespace Image
