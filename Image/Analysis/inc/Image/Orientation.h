#pragma once
// How a page or a block of text is turned ("Image.Analysis.Orientation"), and the orientation
// detector that decides it ("Image.Analysis.OrientationDetector") from the page and the text
// objects a text detector found on it.

#include <Image/DetectedObjects.h>
#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// Rotations are as displayed: RotatedToRight is a page turned a quarter clockwise.
enum TOrientation : int
{
	O_Unknown = -1,
	O_Normal = 0,
	O_RotatedToRight = 1,
	O_Inverted = 2,
	O_RotatedToLeft = 3,
};

enum TLinesOrientation : int
{
	LO_Unknown = -1,
	LO_RowBased = 0,
	LO_ColumnBased = 1,
};

enum TLinesReadingDirection : int
{
	LRD_Unknown = -1,
	LRD_LeftToRight = 0,
	LRD_TopToBottom = 1,
};

// The enumeration name tables; a value outside the enumeration is named "Unknown".
constexpr const wchar_t* OrientationName(TOrientation orientation)
{
	constexpr const wchar_t* names[] = {L"Normal", L"RotatedToRight", L"Inverted", L"RotatedToLeft"};
	return orientation >= 0 && orientation < 4 ? names[orientation] : L"Unknown";
}
constexpr const wchar_t* LinesOrientationName(TLinesOrientation orientation)
{
	constexpr const wchar_t* names[] = {L"RowBased", L"ColumnBased"};
	return orientation >= 0 && orientation < 2 ? names[orientation] : L"Unknown";
}
constexpr const wchar_t* LinesReadingDirectionName(TLinesReadingDirection direction)
{
	constexpr const wchar_t* names[] = {L"LeftToRight", L"TopToBottom"};
	return direction >= 0 && direction < 2 ? names[direction] : L"Unknown";
}

class IOrientation : public virtual LObj::IObject
{
public:
	virtual TOrientation Orientation() const = 0;
	virtual TLinesReadingDirection LinesReadingDirection() const = 0;
	~IOrientation() override = default;
};

// Stateless: one detector serves several threads.
class IOrientationDetector : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<IOrientation> DetectDocumentOrientation(const IImage* image,
	                                                           const IDetectedObjects* objects) const = 0;
	// The rectangles of the text lines of one block.
	virtual LObj::CPtr<IOrientation>
	DetectBlockOrientation(const IImage* image, const LObj::CArray<LObj::CRect>& lineRects) const = 0;
	~IOrientationDetector() override = default;
};

} // namespace Image
