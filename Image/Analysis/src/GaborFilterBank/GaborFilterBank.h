/*
 * Keeps a list of Gabor filter parameter sets behind the bank interface, and declares a builder
 * that makes banks either from a frequency range or from a bandwidth in octaves. A bank gets its
 * items at construction or through Serialize.
 */
#pragma once
// The Gabor filter bank and its builder.

#include <Image/GaborFilterBank.h>

#include <utility>

namespace Image {

class CBaseGaborFilterBank : public IGaborFilterBank
{
public:
	CBaseGaborFilterBank() = default;
	// Taken by value and then moved, so a caller that passes a temporary array does not pay for a
	// second copy.
	explicit CBaseGaborFilterBank(LObj::CArray<CGaborFilterBankItem> items) : items(std::move(items)) {}

	// The bank hands out no reference to its own items: they go into the caller's array.
	void GetFilters(LObj::CArray<CGaborFilterBankItem>& filters) const override { items.CopyTo(filters); }
	int GetBankSize() const override { return items.Size(); }

	// A count, then per item AspectRatio, Wavelength, Sigma, Orientation (no version number).
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<CGaborFilterBankItem> items;
};

class CGaborFilterBankBuilder : public IGaborFilterBankBuilder
{
public:
	LObj::CPtr<IGaborFilterBank> BuildFromFrequencyRange(double minFrequency, double maxFrequency,
	                                                     int orientationCount, int scaleCount) const override;
	LObj::CPtr<IGaborFilterBank> BuildFilterBankFromBandwidth(double bandwidthOctaves, double low,
	                                                          double high, int orientationCount,
	                                                          double aspectRatio) const override;

private:
	static double getLambdaToSigmaRatio(double bandwidthOctaves);
};

} // namespace Image
