#pragma once
// What the extractors on the feature helper library share: the image and its gray copy for the
// helper, the floating-point scope of the float-heavy detectors, and the described points read
// back into the caller's arrays.

#include <Image/FeaturesExtractor.h>
#include <OpenCVWrapper.h>

#include <LObj/Registry.h>

#include <Cobalt.Fpu.h>
#include <cfenv>
#include <vector>

namespace Image {

// The image of the last SetImage and its gray copy (any format is converted).
class CHeldImage
{
public:
	void Set(const IImage* image);
	// Null before the first Set.
	const IImage* Get() const { return image.Ptr(); }
	const cvHelper::CImageView* View() const { return gray.GetImageView(); }

private:
	LObj::CPtr<const IImage> image;
	CGrayImageWrapper gray;
};

// The helper runs in the default floating-point environment with every flag cleared; the caller's
// environment (rounding, exception masks and flags) is back when the scope ends, also on an exception.
class CHelperFloatingPointScope
{
public:
	CHelperFloatingPointScope();
	~CHelperFloatingPointScope();
	CHelperFloatingPointScope(const CHelperFloatingPointScope&) = delete;
	CHelperFloatingPointScope& operator=(const CHelperFloatingPointScope&) = delete;

private:
	std::fenv_t callers;
	Cobalt::Fpu::CModeSwitcher switcher;
};

// The object registered under the name, as T; another type is the internal error.
template <class T> LObj::CPtr<T> CreateDefaultParams(const wchar_t* name)
{
	const LObj::CPtr<T> params =
	    LObj::CheckedCast<T>(LObj::DoCreateObject(name, LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(params != nullptr);
	return params;
}

// The points as the helper takes them.
std::vector<cvHelper::CCvKeyPoint> ToKeyPoints(const LObj::CArray<CFeaturePoint>& points);

// Appends every key point of the helper's last detection (Id 0), asking for the count before each.
template <class Holder> void AppendDetectedPoints(const Holder& helper, LObj::CArray<CFeaturePoint>& points)
{
	for (int i = 0; i < helper.Call([](auto& h) { return h.GetKeyPointCount(); }); i++) {
		points.Add(ConvertFeaturePoint(helper.Call([&](auto& h) { return h.GetKeyPoint(i); })));
	}
}

// Cuts or extends the caller's points to the described count and empties the descriptors.
void PrepareDescribedPoints(int describedCount, LObj::CArray<CFeaturePoint>& points,
                            LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors);
LObj::CPtr<const IPointDescriptor> BinaryDescriptor(const unsigned char* bytes, int byteCount, int bitCount);
LObj::CPtr<const IPointDescriptor> FloatDescriptor(const float* values, int count);

} // namespace Image
