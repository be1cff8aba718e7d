#pragma once
// The vector-image text size ("Image.Analysis.VectorImageTextSize") and its detector
// ("Image.Analysis.VectorImageTextSizeDetector").

#include <Image/VectorImageTextSize.h>

namespace Image {

class CVectorImageTextSize : public IVectorImageTextSize
{
public:
	void SetMainTextSize(int size) override { mainTextSize = size; }
	int GetMainTextSize() const override { return mainTextSize; }
	void SetMinTextSize(int size) override { minTextSize = size; }
	int GetMinTextSize() const override { return minTextSize; }

private:
	int mainTextSize = -1;
	int minTextSize = -1;
};

class CVectorImageTextSizeDetector : public IVectorImageTextSizeDetector
{
public:
	LObj::CPtr<IVectorImageTextSize>
	DetectTextSize(const LObj::CArray<LObj::CPtr<const IRegion>>& regions) const override;

private:
	using CRegions = LObj::CArray<LObj::CPtr<const IRegion>>;

	// Without the regions whose larger side is below 4 or above ten times the smaller one.
	CRegions filterTextRegions(const CRegions& regions) const;
};

} // namespace Image
