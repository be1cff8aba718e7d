#include "FixedFormsParams.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CFixedFormsSRIFParams, L"Image.Analysis.FixedFormsSRIFParams");
LOBJ_REGISTER_CLASS(CFixedFormsFeaturesDetectorParams, L"Image.Analysis.FixedFormsFeaturesDetectorParams");

void CFixedFormsFeaturesDetectorParams::GetFieldsRegions(
    LObj::CArray<LObj::CPtr<const IRegion>>& regions) const
{
	regions = fieldsRegions;
}

void CFixedFormsFeaturesDetectorParams::SetFieldsRegions(
    const LObj::CArray<LObj::CPtr<const IRegion>>& regions)
{
	fieldsRegions = regions;
}

void CFixedFormsFeaturesDetectorParams::SetTextRegions(const IDetectedObjects* regions)
{
	LOBJ_CHECK(regions != nullptr);
	// The list's entries are reached through its non-const accessors; the extractors only read them.
	textRegions = const_cast<IDetectedObjects*>(regions);
}

} // namespace Image
