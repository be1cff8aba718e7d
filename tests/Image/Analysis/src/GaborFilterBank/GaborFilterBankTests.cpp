/*
 * Checks the Gabor filter banks that the registered builder makes from a frequency range or from a
 * bandwidth, and their archive format. Expected wavelengths, sigmas and angles are worked out from
 * closed formulas or given as rounded figures, and compared with the list a bank hands out. In
 * that list the orientation changes fastest and the scale slowest, and the index arithmetic of the
 * tests relies on this. The archive tests store a bank, look at its raw bytes, load them into a
 * bank that already has filters, and feed in a broken count.
 */
#include <GaborFilterBank.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using Image::CGaborFilterBankItem;
using Image::IGaborFilterBank;
using Image::IGaborFilterBankBuilder;

const double pi = std::numbers::pi;

LObj::CPtr<IGaborFilterBankBuilder> builder()
{
	const auto result = LObj::CheckedCast<IGaborFilterBankBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder"));
	// EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
	// function that returns one.
	EXPECT_NE(result, nullptr);
	return result;
}

LObj::CArray<CGaborFilterBankItem> filtersOf(const IGaborFilterBank& bank)
{
	LObj::CArray<CGaborFilterBankItem> filters;
	// The list starts with one default item, so the size check below also shows that GetFilters
	// replaces the content instead of appending to it.
	filters.Add(CGaborFilterBankItem{});
	bank.GetFilters(filters);
	EXPECT_EQ(filters.Size(), bank.GetBankSize());
	return filters;
}

void expectRelativelyNear(double actual, double expected, double tolerance)
{
	EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance);
}

TEST(GaborFilterBankTest, FrequencyRangeOfTheGistDescriptor)
{
	// Eight scales of nine orientations give the 72 filters. The factor between scales is (6 /
	// 0.05)^(1/7), about 1.98165, and the lowest centre frequency is 0.05 / 1.98165 = 0.025231,
	// whose inverse is the wavelength 39.633. The highest is 6 / 1.98165, which gives 0.33027.
	const auto bank = builder()->BuildFromFrequencyRange(0.05, 6.0, 9, 8);
	const LObj::CArray<CGaborFilterBankItem> filters = filtersOf(*bank);
	ASSERT_EQ(filters.Size(), 72);

	// Five significant digits, as the design figures are given.
	expectRelativelyNear(filters[0].Wavelength, 39.633, 2e-5);
	expectRelativelyNear(filters[0].Sigma, 22.558, 2e-5);
	expectRelativelyNear(filters[71].Wavelength, 0.33027, 2e-5);
	// The tolerance is wider here because rounding 0.18799 to five digits alone can be off by
	// 0.000005, a relative error of 2.7e-5.
	expectRelativelyNear(filters[71].Sigma, 0.18799, 3e-5);
	for (int scale = 0; scale < 8; scale++) {
		for (int k = 0; k < 9; k++) {
			// Filter 71, for example, is scale 7 with orientation 8.
			const CGaborFilterBankItem& item = filters[scale * 9 + k];
			SCOPED_TRACE(testing::Message() << "scale " << scale << ", orientation " << k);
			EXPECT_DOUBLE_EQ(item.Wavelength, filters[scale * 9].Wavelength);
			EXPECT_DOUBLE_EQ(item.Sigma, filters[scale * 9].Sigma);
			// The angles go in steps of 20 degrees from 0 to 160; 180 degrees would repeat the
			// first orientation.
			EXPECT_DOUBLE_EQ(item.Orientation, k * pi / 9);
			expectRelativelyNear(item.AspectRatio, 0.50572, 2e-5);
		}
		if (scale > 0) {
			// Successive centre frequencies grow by the factor (120)^(1/7).
			expectRelativelyNear(filters[(scale - 1) * 9].Wavelength / filters[scale * 9].Wavelength, 1.98165,
			                     5e-6);
		}
	}
}

TEST(GaborFilterBankTest, TwoScalesAreOneFactorBelowTheRange)
{
	// The factor is 4: centre frequencies 1/4 and 1.
	const auto filters = filtersOf(*builder()->BuildFromFrequencyRange(1, 4, 1, 2));
	ASSERT_EQ(filters.Size(), 2);
	// With two scales the factor is (4 / 1)^(1/1) = 4, so the frequencies are 1 / 4 and 4 / 4.
	EXPECT_DOUBLE_EQ(filters[0].Wavelength, 4);
	EXPECT_DOUBLE_EQ(filters[1].Wavelength, 1);
	EXPECT_EQ(filters[0].Orientation, 0);
	// sigma_u = 3U / (5 sqrt(2 ln 2)).
	EXPECT_DOUBLE_EQ(filters[1].Sigma, 5 * std::sqrt(2 * std::numbers::ln2) / (2 * pi * 3));
	// The value above is 1 / (2 pi sigma_u) for U = 1, about 0.3123. Sigma grows in proportion to
	// the wavelength, hence four times as much at wavelength 4.
	EXPECT_DOUBLE_EQ(filters[0].Sigma, 4 * filters[1].Sigma);
}

TEST(GaborFilterBankTest, BandwidthBankCoversThePowersOfTwoAroundTheRange)
{
	// floor(log2 3) = 1, ceil(log2 5) = 3: powers 2, 4 and 8; one octave gives the ratio 0.56217.
	const auto filters = filtersOf(*builder()->BuildFilterBankFromBandwidth(1, 3, 5, 2, 0.5));
	ASSERT_EQ(filters.Size(), 6);
	// The trailing 3 is (2^b + 1) / (2^b - 1) for the bandwidth b = 1.
	const double ratio = std::sqrt(std::numbers::ln2 / 2) / pi * 3;
	EXPECT_NEAR(ratio, 0.56217, 5e-6);
	const double powers[] = {2, 4, 8};
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		// Two orientations per power: i / 2 picks the power and i % 2 the angle, so the
		// wavelengths are about 0.2811, 0.1405 and 0.0703, each twice.
		EXPECT_DOUBLE_EQ(filters[i].Wavelength, ratio / powers[i / 2]);
		EXPECT_EQ(filters[i].Sigma, powers[i / 2]);
		EXPECT_DOUBLE_EQ(filters[i].Orientation, (i % 2) * pi / 2);
		EXPECT_EQ(filters[i].AspectRatio, 0.5);
	}
	// Bounds that are powers of two themselves are included once.
	EXPECT_EQ(builder()->BuildFilterBankFromBandwidth(1, 4, 16, 1, 1)->GetBankSize(), 3);
	// No orientation: an empty bank.
	EXPECT_EQ(builder()->BuildFilterBankFromBandwidth(1, 3, 5, 0, 0.5)->GetBankSize(), 0);
}

TEST(GaborFilterBankTest, BuildersRejectBadParameters)
{
	// The builder is created once up front, so that each EXPECT_THROW covers nothing but the Build
	// call.
	const auto b = builder();
	// The factor is a root of order scales - 1, which does not exist for a single scale.
	EXPECT_THROW(b->BuildFromFrequencyRange(0.05, 6, 9, 1), LObj::CInternalError);
	EXPECT_THROW(b->BuildFromFrequencyRange(6, 0.05, 9, 8), LObj::CInternalError);
	// 1 + DBL_EPSILON / 2 rounds to exactly 1 in double, so this is a range with equal bounds.
	EXPECT_THROW(b->BuildFromFrequencyRange(1, 1 + DBL_EPSILON / 2, 9, 8), LObj::CInternalError);
	EXPECT_THROW(b->BuildFromFrequencyRange(0.05, 6, 0, 8), LObj::CInternalError);
	EXPECT_THROW(b->BuildFromFrequencyRange(0, 6, 9, 8), LObj::CInternalError);
	EXPECT_THROW(b->BuildFromFrequencyRange(-1, 6, 9, 8), LObj::CInternalError);

	// Negative and zero bandwidths (the latter an infinite ratio).
	EXPECT_THROW(b->BuildFilterBankFromBandwidth(-1, 3, 5, 2, 0.5), LObj::CInternalError);
	// For b = 0 the divisor 2^b - 1 is zero; for b = -1 above it is -0.5, which makes the ratio
	// negative.
	EXPECT_THROW(b->BuildFilterBankFromBandwidth(0, 3, 5, 2, 0.5), LObj::CInternalError);
	// A power-of-two range that does not grow, and bounds without a logarithm.
	EXPECT_THROW(b->BuildFilterBankFromBandwidth(1, 4, 4, 2, 0.5), LObj::CInternalError);
	EXPECT_THROW(b->BuildFilterBankFromBandwidth(1, 0, 5, 2, 0.5), LObj::CInternalError);
	EXPECT_THROW(b->BuildFilterBankFromBandwidth(1, -3, 5, 2, 0.5), LObj::CInternalError);
}

TEST(GaborFilterBankTest, BankRoundTripsThroughItsArchive)
{
	const auto bank = builder()->BuildFromFrequencyRange(0.05, 6.0, 9, 8);
	LObj::CMemoryFile file(L"bank.bin");
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		bank->Serialize(archive);
		// The archive is closed before the buffer is read, so that the bytes examined below are
		// complete.
		archive.Close();
	}
	// A count, then four doubles per item, the aspect ratio first.
	const LObj::CArray<unsigned char>& bytes = file.GetBuffer();
	// That is 2308 bytes, with no padding between the count and the doubles.
	ASSERT_EQ(bytes.Size(), 4 + 72 * 32);
	int32_t count = 0;
	double first[4] = {};
	// The doubles start at offset 4, which is not aligned for them, so they are copied out instead
	// of read through a cast pointer.
	std::memcpy(&count, bytes.GetPtr(), 4);
	std::memcpy(first, bytes.GetPtr() + 4, sizeof(first));
	const auto filters = filtersOf(*bank);
	EXPECT_EQ(count, 72);
	EXPECT_EQ(first[0], filters[0].AspectRatio);
	EXPECT_EQ(first[1], filters[0].Wavelength);
	EXPECT_EQ(first[2], filters[0].Sigma);
	EXPECT_EQ(first[3], filters[0].Orientation);

	// Loading replaces what the bank held.
	LObj::CPtr<Image::CBaseGaborFilterBank> loaded(new Image::CBaseGaborFilterBank(
	    filtersOf(*builder()->BuildFilterBankFromBandwidth(1, 3, 5, 2, 0.5))));
	// Storing left the position at the end of the file; loading has to start from the count.
	file.Seek(0, LObj::CBaseFile::SP_Begin);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	loaded->Serialize(archive);
	const auto loadedFilters = filtersOf(*loaded);
	// The bank began with six filters, so 72 shows that none of them was kept.
	ASSERT_EQ(loadedFilters.Size(), 72);
	for (int i = 0; i < 72; i++) {
		// Exact equality is right here: the doubles are stored in binary and lose nothing.
		EXPECT_EQ(loadedFilters[i], filters[i]) << i;
	}
}

TEST(GaborFilterBankTest, NegativeCountIsABadArchive)
{
	// The file consists of the count alone, so the error must come from the count itself.
	const int32_t negative = -1;
	LObj::CMemoryFile file(&negative, sizeof(negative), L"negative.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	Image::CBaseGaborFilterBank bank;
	try {
		bank.Serialize(archive);
		// Reached only when Serialize returns normally.
		FAIL() << "no error";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
		// The error carries the name of the file that was being read.
		EXPECT_EQ(error.Param(0), L"negative.bin");
	}
}

} // namespace
