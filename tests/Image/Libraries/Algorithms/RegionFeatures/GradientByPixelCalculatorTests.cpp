/*
 * Checks per-pixel gradients of gray images: directions on ramps, magnitudes against differences
 * worked out in the test, the use of image rows, and the images that are refused. Angles run from
 * 0 up to, but not including, 2 pi, and y grows downward, so a picture brighter toward the bottom
 * has direction pi / 2. For the row test a counting image sits between the calculator and a real
 * image, passing rows through and recording every get and release.
 */
#include <GradientByPixelCalculator.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

using namespace Image;
using namespace TestImages;

namespace {

// A gray image whose reader counts, per row, the rows handed out and given back.
class CCountingImage : public IImage
{
public:
	explicit CCountingImage(const IImage* inner) : inner(inner), reader(new CReader(inner)) {}

	const IImageInfo* GetImageInfo() const override { return inner->GetImageInfo(); }
	TImageFormat GetFormat() const override { return inner->GetFormat(); }
	const IImageReader* GetReader() const override { return reader.Ptr(); }
	IImageWriter* GetWriter() override { return nullptr; }

	// A row that was not asked for counts as 0; the lookup adds that zero entry, which leaves the
	// sums below unchanged.
	int Gets(int y) const { return reader->Gets[y]; }
	int TotalGets() const
	{
		int total = 0;
		for (const auto& [y, count] : reader->Gets) {
			total += count;
		}
		return total;
	}
	// Rows currently held (got and not yet released).
	int Held() const
	{
		int held = 0;
		for (const auto& [y, count] : reader->Gets) {
			// Indexing Releases adds a zero for a row not yet given back; the loop itself runs
			// over the other map.
			held += count - reader->Releases[y];
		}
		return held;
	}
	// In Held, a row released too often counts as negative and could hide another row that is
	// still held, so this compares row by row.
	bool AnyOverReleased() const
	{
		for (const auto& [y, count] : reader->Releases) {
			if (count > reader->Gets[y]) {
				return true;
			}
		}
		return false;
	}

private:
	class CReader : public IGrayImageReader
	{
	public:
		// The wrapped image must have a gray reader: the cast gives null for any other kind, and
		// GetLine and ReleaseLine call through the result.
		explicit CReader(const IImage* image)
		    : inner(dynamic_cast<const IGrayImageReader*>(image->GetReader()))
		{
		}
		const uint8_t* GetLine(int y) const override
		{
			Gets[y]++;
			return inner->GetLine(y);
		}
		void ReleaseLine(int y) const override
		{
			Releases[y]++;
			inner->ReleaseLine(y);
		}
		// Mutable because the reader interface declares GetLine and ReleaseLine const, yet both
		// have to count.
		mutable std::map<int, int> Gets;
		mutable std::map<int, int> Releases;

	private:
		const IGrayImageReader* inner;
	};

	// Declared before reader and so destroyed after it: the reader keeps a plain pointer obtained
	// from this image.
	LObj::CPtr<const IImage> inner;
	LObj::CPtr<CReader> reader;
};

} // namespace

TEST(GradientByPixelCalculatorTests, DirectionsOfRamps)
{
	struct CCase
	{
		const char* Name;
		CLevels Pixels;
		double Direction;
	};
	const CCase cases[] = {
	    {"constant", [](int, int) { return 90; }, 0},
	    {"brighter to the right", [](int x, int) { return 10 * x; }, 0},
	    {"brighter downward", [](int, int y) { return 10 * y; }, std::numbers::pi / 2},
	    {"brighter to the left", [](int x, int) { return 200 - 10 * x; }, std::numbers::pi},
	    {"brighter upward", [](int, int y) { return 200 - 10 * y; }, 3 * std::numbers::pi / 2},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const LObj::CPtr<IImage> image = GrayImage(7, 5, c.Pixels);
		const LObj::CPtr<CGradientByPixelCalculator> calculator(new CGradientByPixelCalculator(image.Ptr()));
		// Pixel (3, 2) is the centre, with neighbours on all sides. The ramp to the right gives gx
		// = 40 - 20 = 20 and gy = 0; the upward one gives gy = -20, hence 3 pi / 2.
		const auto gradient = calculator->GetGradient(3, 2);
		EXPECT_FLOAT_EQ(gradient.Direction, static_cast<float>(c.Direction));
		EXPECT_FLOAT_EQ(gradient.Magnitude, static_cast<float>(calculator->GetGradientMagnitude(3, 2)));
	}
}

TEST(GradientByPixelCalculatorTests, CentralDifferencesWithBordersReplacedByThePixel)
{
	// Every pixel of a random image, borders included, against the clamped differences.
	const auto value = [](int x, int y) { return (x * 37 + y * 91 + x * y * 13) % 256; };
	const int width = 6;
	const int height = 5;
	const LObj::CPtr<IImage> image = GrayImage(width, height, value);
	const LObj::CPtr<CGradientByPixelCalculator> calculator(new CGradientByPixelCalculator(image.Ptr()));
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// At a border the pixel itself stands in for the missing neighbour, and the difference
			// is not doubled to make up for it. At (0, 0) gx = 37 - 0 and gy = 91 - 0.
			const int gx = value(std::min(x + 1, width - 1), y) - value(std::max(x - 1, 0), y);
			const int gy = value(x, std::min(y + 1, height - 1)) - value(x, std::max(y - 1, 0));
			const double magnitude = std::sqrt(double(gx * gx + gy * gy));
			EXPECT_DOUBLE_EQ(calculator->GetGradientMagnitude(x, y), magnitude) << x << "," << y;
			double direction = std::atan2(double(gy), double(gx));
			// atan2 answers from -pi to pi, so negative angles get a full turn added: -pi / 2
			// becomes 3 pi / 2.
			direction += direction < 0 ? 2 * std::numbers::pi : 0;
			const auto gradient = calculator->GetGradient(x, y);
			EXPECT_FLOAT_EQ(gradient.Magnitude, static_cast<float>(magnitude));
			EXPECT_FLOAT_EQ(gradient.Direction, static_cast<float>(direction));
			EXPECT_GE(gradient.Direction, 0.f);
			EXPECT_LT(gradient.Direction, static_cast<float>(2 * std::numbers::pi));
		}
	}
	// A two-pixel-wide image at (0, 0): gx = row[1] - row[0], gy = next[0] - row[0].
	const LObj::CPtr<IImage> narrow = GrayImage(2, 3, [](int x, int y) { return 10 + 3 * x + 50 * y; });
	const LObj::CPtr<CGradientByPixelCalculator> narrowCalculator(
	    new CGradientByPixelCalculator(narrow.Ptr()));
	// Here gx = 13 - 10 = 3 and gy = 60 - 10 = 50.
	EXPECT_DOUBLE_EQ(narrowCalculator->GetGradientMagnitude(0, 0), std::sqrt(3.0 * 3 + 50 * 50));
}

TEST(GradientByPixelCalculatorTests, RowsAreHeldPerRowAndEveryOneIsReleased)
{
	const LObj::CPtr<IImage> plain = GrayImage(4, 4, [](int x, int y) { return x * 20 + y; });
	const LObj::CPtr<CCountingImage> image(new CCountingImage(plain.Ptr()));
	{
		// The calculator lives in this block alone, so the checks after it see what its
		// destruction gives back.
		const LObj::CPtr<CGradientByPixelCalculator> calculator(new CGradientByPixelCalculator(image.Ptr()));
		calculator->GetGradientMagnitude(0, 1);
		calculator->GetGradient(3, 1);
		// Both calls are on row 1, so rows 0, 1 and 2 are fetched once and serve another column
		// and the other method too.
		EXPECT_EQ(image->TotalGets(), 3);
		EXPECT_EQ(image->Held(), 3);
		// Another row: the held rows go first; the first and last rows get two lines only.
		calculator->GetGradientMagnitude(1, 0);
		EXPECT_EQ(image->Held(), 2);
		calculator->GetGradientMagnitude(1, 3);
		EXPECT_EQ(image->Held(), 2);
		// Row 2 was fetched for row 1, released on the move to row 0 and fetched again for row 3;
		// row 3 was needed just once.
		EXPECT_EQ(image->Gets(3), 1);
		EXPECT_EQ(image->Gets(2), 2);
	}
	EXPECT_EQ(image->Held(), 0);
	EXPECT_FALSE(image->AnyOverReleased());
}

TEST(GradientByPixelCalculatorTests, RefusesNullAndNonGrayImages)
{
	// The constructor itself throws, so no calculator comes to exist for an image it cannot read.
	EXPECT_THROW(CGradientByPixelCalculator(nullptr), LObj::CInternalError);
	const auto services = LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const LObj::CPtr<IImage> color = services->CreateColorImage(3, 3, 300, 4);
	EXPECT_THROW(CGradientByPixelCalculator(color.Ptr()), LObj::CInternalError);
}
