#pragma once
// The fragment orientation classifier ("Image.Analysis.FragmentOrientationClassifier"): which way the
// text of a short rectified piece of a text line is turned.

#include <Image/Image.h>

#include <LObj/Object.h>

#include <array>

namespace Image {

// Fragment orientations; -1 is Unknown.
enum TFragmentOrientation : int
{
	FO_Unknown = -1,
	// Upright.
	FO_HorizontalNormal = 0,
	// Turned by 180 degrees.
	FO_HorizontalInverted = 1,
	// Turned a quarter counter-clockwise (as displayed).
	FO_VerticalNormal = 2,
	// Turned a quarter clockwise.
	FO_VerticalInverted = 3,
};

constexpr int FragmentOrientationCount = 4;

struct CFragmentOrientation
{
	// A TFragmentOrientation value.
	int Orientation = FO_Unknown;
	// In class order.
	std::array<float, FragmentOrientationCount> Probabilities{};
};

class ITextFragmentOrientationClassifer : public virtual LObj::IObject
{
public:
	// The most probable class (the lower one on ties) when its probability reaches 0.85, else Unknown;
	// the probabilities either way.
	virtual CFragmentOrientation Classify(const IImage* fragment) const = 0;
	~ITextFragmentOrientationClassifer() override = default;
};

} // namespace Image
