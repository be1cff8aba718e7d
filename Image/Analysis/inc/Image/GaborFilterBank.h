#pragma once
// Banks of Gabor filter descriptions ("Image.Analysis.GaborFilterBankBuilder" builds them): one item
// per filter, ordered scale-major (every orientation of the first scale, then of the next).

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

struct CGaborFilterBankItem
{
	// The reciprocal of the centre frequency.
	double Wavelength = 0;
	// The spatial standard deviation of the Gaussian envelope.
	double Sigma = 0;
	// Radians: k·π/K for orientation k of K.
	double Orientation = 0;
	// The ratio of the envelope's two spatial standard deviations.
	double AspectRatio = 0;

	bool operator==(const CGaborFilterBankItem&) const = default;
};

class IGaborFilterBank : public virtual LObj::IObject
{
public:
	// Replaces the contents of the array by a copy of the items.
	virtual void GetFilters(LObj::CArray<CGaborFilterBankItem>& filters) const = 0;
	virtual int GetBankSize() const = 0;
};

class IGaborFilterBankBuilder : public virtual LObj::IObject
{
public:
	// scaleCount · orientationCount filters whose centre frequencies are spaced geometrically over
	// the range, with the half-peak overlap of the classic bank design.
	virtual LObj::CPtr<IGaborFilterBank> BuildFromFrequencyRange(double minFrequency, double maxFrequency,
	                                                             int orientationCount,
	                                                             int scaleCount) const = 0;
	// orientationCount filters per power of two from the one at or below `low` to the one at or
	// above `high`; the first field holds the wavelength-to-sigma ratio of the bandwidth divided by
	// the power, the second the power.
	virtual LObj::CPtr<IGaborFilterBank> BuildFilterBankFromBandwidth(double bandwidthOctaves, double low,
	                                                                  double high, int orientationCount,
	                                                                  double aspectRatio) const = 0;
};

} // namespace Image
