#pragma once
// The GIST descriptor calculator ("Image.Analysis.GistDescriptorCalculator").

#include <Image/GistDescriptor.h>

namespace Image {

class CGistDescriptorCalculator : public IGistDescriptorCalculator
{
public:
	// Two wavelengths closer than this belong to one scale of the visual descriptor.
	static constexpr double eps = 0.001;

	void SetImage(const IImage* image) override;
	void GetDescriptor(const CGistDescriptorParams& params, LObj::CArray<double>& descriptor) override;
	LObj::CPtr<IImage> GetVisualDescriptor(const CGistDescriptorParams& params) override;
	LObj::CPtr<IPointDescriptor> GetInterfaceDescriptor(const CGistDescriptorParams& params) override;

private:
	LObj::CPtr<const IImage> image;
	LObj::CPtr<IImage> preparedImage;
	LObj::CSize imageSize;
	LObj::CSize gridSize;
	// The normal block size and the numbers of wider columns and taller rows.
	LObj::CSize blockSize;
	LObj::CSize remainders;

	void checkAndInit(const CGistDescriptorParams& params);
	void prepareForFeatureExtraction();
	void createFeaturesFromFilterBank(const LObj::CArray<CGaborFilterBankItem>& filters,
	                                  LObj::CArray<double>& descriptor) const;
	void pushNewLocalBasedFeatures(const CGaborFilterBankItem& filter,
	                               LObj::CArray<double>& descriptor) const;
	// The block index of every position along a side of n blocks of `normal`, the first `wider` of
	// them one longer.
	static LObj::CArray<int> blockIndices(int length, int normal, int wider, int blocks);
	void fillImageWithValues(IImage* visual, const LObj::CArray<int>& scaleStarts,
	                         const LObj::CArray<double>& features) const;
};

} // namespace Image
