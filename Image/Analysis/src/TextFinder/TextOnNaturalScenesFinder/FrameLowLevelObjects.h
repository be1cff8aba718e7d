#pragma once
// The classified connected components of one frame, dark and light, with the frame's size: what the
// scene-text finder hands from one frame of a video-like sequence to the next, so that components
// found again are not classified again.

#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CFrameLowLevelObjects : public virtual LObj::IObject
{
public:
	struct CRegionGeometricDescription
	{
		// Exclusive right and bottom.
		LObj::CRect Rect;
		int Area = 0;

		CRegionGeometricDescription() = default;
		explicit CRegionGeometricDescription(const IRegion* region)
		    : Rect(region->GetBoundingRect()), Area(static_cast<int>(region->GetArea()))
		{
		}
	};

	struct CClassifiedConnectedComponent
	{
		CRegionGeometricDescription Description;
		// The component's letter was text.
		bool IsText = false;
		// 0 when classified on its own frame, one more per frame it was carried over.
		int Age = 0;
	};
	using CComponents = LObj::CArray<CClassifiedConnectedComponent>;

	explicit CFrameLowLevelObjects(const LObj::CSize& frameImageSize) : FrameImageSize(frameImageSize) {}

	LObj::CSize GetFrameImageSize() const { return FrameImageSize; }
	const CComponents& GetDarkComponents() const { return DarkComponents; }
	const CComponents& GetLightComponents() const { return LightComponents; }
	void SetDarkComponents(const CComponents& components) { DarkComponents = components; }
	void SetLightComponents(const CComponents& components) { LightComponents = components; }
	LObj::CPtr<CFrameLowLevelObjects> Duplicate() const
	{
		LObj::CPtr<CFrameLowLevelObjects> copy(new CFrameLowLevelObjects(FrameImageSize));
		copy->DarkComponents = DarkComponents;
		copy->LightComponents = LightComponents;
		return copy;
	}

private:
	LObj::CSize FrameImageSize;
	CComponents DarkComponents;
	CComponents LightComponents;
};

} // namespace Image
