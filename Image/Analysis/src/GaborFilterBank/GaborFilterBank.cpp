#include "GaborFilterBank.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace Image {

LOBJ_REGISTER_CLASS(CGaborFilterBankBuilder, L"Image.Analysis.GaborFilterBankBuilder");

namespace {

// The ranges of the image services' Gabor filtering parameters, so that a stored bank filters or is
// refused when it is read.
bool isFilterTheImageServicesTake(const CGaborFilterBankItem& item)
{
	const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
	return positive(item.AspectRatio) && positive(item.Wavelength) && positive(item.Sigma) &&
	       item.Sigma <= 100 && std::isfinite(item.Orientation);
}

} // namespace

void CBaseGaborFilterBank::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive.WriteCount(items.Size());
		for (const CGaborFilterBankItem& item : items) {
			archive << item.AspectRatio << item.Wavelength << item.Sigma << item.Orientation;
		}
		return;
	}
	const int count = archive.ReadCount(4 * sizeof(double));
	LObj::CArray<CGaborFilterBankItem> loaded;
	loaded.SetBufferSize(count);
	for (int i = 0; i < count; i++) {
		CGaborFilterBankItem item;
		archive >> item.AspectRatio >> item.Wavelength >> item.Sigma >> item.Orientation;
		if (!isFilterTheImageServicesTake(item)) {
			archive.ThrowBadArchive();
		}
		loaded.Add(item);
	}
	loaded.MoveTo(items);
}

LObj::CPtr<IGaborFilterBank> CGaborFilterBankBuilder::BuildFromFrequencyRange(double minFrequency,
                                                                              double maxFrequency,
                                                                              int orientationCount,
                                                                              int scaleCount) const
{
	LOBJ_CHECK(scaleCount > 1);
	// A frequency of zero or below has no wavelength.
	LOBJ_CHECK(minFrequency > 0);
	LOBJ_CHECK(maxFrequency > minFrequency + DBL_EPSILON);
	LOBJ_CHECK(orientationCount >= 1);

	const double ln2 = std::numbers::ln2;
	const double factor = std::pow(maxFrequency / minFrequency, 1.0 / (scaleCount - 1));
	LObj::CArray<CGaborFilterBankItem> items;
	items.SetBufferSize(scaleCount * orientationCount);
	for (int i = 0; i < scaleCount; i++) {
		// The exponent is scaleCount - i, not scaleCount - 1 - i: the centre frequencies run from
		// minFrequency / factor to maxFrequency / factor. Descriptors computed with trained data
		// depend on exactly these filters, so the shift stays.
		const double u = maxFrequency / std::pow(factor, scaleCount - i);
		const double sigmaU = (factor - 1) * u / ((factor + 1) * std::sqrt(2 * ln2));
		const double t = -2 * ln2 * sigmaU * sigmaU / u;
		const double sigmaV = (u + t) * std::tan(std::numbers::pi / (2 * orientationCount)) /
		                      std::sqrt(2 * ln2 - (t / sigmaU) * (t / sigmaU));
		for (int k = 0; k < orientationCount; k++) {
			CGaborFilterBankItem item;
			item.Wavelength = 1 / u;
			item.Sigma = 1 / (2 * std::numbers::pi * sigmaU);
			item.Orientation = k * std::numbers::pi / orientationCount;
			item.AspectRatio = sigmaV / sigmaU;
			items.Add(item);
		}
	}
	return LObj::CPtr<IGaborFilterBank>(new CBaseGaborFilterBank(std::move(items)));
}

LObj::CPtr<IGaborFilterBank> CGaborFilterBankBuilder::BuildFilterBankFromBandwidth(double bandwidthOctaves,
                                                                                   double low, double high,
                                                                                   int orientationCount,
                                                                                   double aspectRatio) const
{
	const double ratio = getLambdaToSigmaRatio(bandwidthOctaves);
	// A zero bandwidth would give an infinite ratio.
	LOBJ_CHECK(ratio > 0 && std::isfinite(ratio));
	const double lowExponent = std::floor(std::log(low) / std::numbers::ln2);
	const double highExponent = std::ceil(std::log(high) / std::numbers::ln2);
	// Bounds of zero or below have no exponent (and would never let the powers grow).
	LOBJ_CHECK(std::isfinite(lowExponent) && std::isfinite(highExponent));
	LOBJ_CHECK(highExponent > lowExponent + DBL_EPSILON);

	LObj::CArray<CGaborFilterBankItem> items;
	if (orientationCount >= 1) {
		// Every power of two from 2^lowExponent to 2^highExponent, both included.
		const int scaleCount = static_cast<int>(highExponent - lowExponent) + 1;
		for (int i = 0; i < scaleCount; i++) {
			const double power = std::exp2(lowExponent + i);
			for (int k = 0; k < orientationCount; k++) {
				CGaborFilterBankItem item;
				item.Wavelength = ratio / power;
				item.Sigma = power;
				item.Orientation = k * std::numbers::pi / orientationCount;
				item.AspectRatio = aspectRatio;
				items.Add(item);
			}
		}
	}
	return LObj::CPtr<IGaborFilterBank>(new CBaseGaborFilterBank(std::move(items)));
}

double CGaborFilterBankBuilder::getLambdaToSigmaRatio(double bandwidthOctaves)
{
	const double power = std::exp2(bandwidthOctaves);
	return std::sqrt(std::numbers::ln2 / 2) / std::numbers::pi * (power + 1) / (power - 1);
}

} // namespace Image
