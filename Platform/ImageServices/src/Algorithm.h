#pragma once
// The algorithm record of the transformer protocol, and the paint list.

#include <Image/ImageTransformer.h>
#include <Image/Region.h>

#include <vector>

namespace Image::EngineServices {

class CAlgorithm : public IAlgorithm
{
public:
	LObj::CUnicodeString GetTransformerClassName() const override { return transformerClassName; }
	void SetTransformerClassName(const LObj::CUnicodeString& name) override { transformerClassName = name; }
	LObj::CPtr<const LObj::IObject> GetParams() const override { return params; }
	void SetParams(const LObj::IObject* newParams) override { params = newParams; }

private:
	LObj::CUnicodeString transformerClassName;
	LObj::CPtr<const LObj::IObject> params;
};

class CPaintRegions : public IPaintRegions
{
public:
	// The region is copied: later changes of the caller's region do not repaint.
	void AddRegion(const IRegion* region, const CColorValue& color) override;
	int GetRegionCount() const override { return static_cast<int>(items.size()); }
	const IRegion* GetRegion(int index) const override;
	CColorValue GetColor(int index) const override;

private:
	struct CItem
	{
		LObj::CPtr<const IRegion> Region;
		CColorValue Color;
	};
	std::vector<CItem> items;
};

} // namespace Image::EngineServices
