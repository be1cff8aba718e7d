/*
 * Builds a gray or colour image by calling a function once for each pixel in the constructor, then
 * serves it row by row through the reader interfaces. The image acts as its own image info, and
 * the format fixed by the constructor decides which of its two readers is handed out.
 */
#pragma once
// Small in-memory gray and colour images for the tests of blob fillers and runners.

#include <Image/Image.h>

#include <functional>
#include <vector>

namespace CnnTest {

// Both readers refer back to the image that holds them and return pointers into its vectors, so a
// reader or a row is good only while the image lives.
class CTestImage : public Image::IImage, public Image::IImageInfo
{
public:
	// Pixel (x, y) of a gray image is gray(x, y); of a colour image colour(x, y).
	CTestImage(int width, int height, const std::function<uint8_t(int, int)>& gray)
	    : width(width), height(height), format(Image::IF_Gray), grayReader(*this)
	{
		// Rows are stored one after another, so pixel (x, y) lands at index y · width + x, as
		// GetLine counts on.
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				grayPixels.push_back(gray(x, y));
			}
		}
	}
	CTestImage(int width, int height, const std::function<Image::CRGBColor(int, int)>& colour)
	    : width(width), height(height), format(Image::IF_Color), grayReader(*this)
	{
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				colourPixels.push_back(colour(x, y));
			}
		}
	}

	const Image::IImageInfo* GetImageInfo() const override { return this; }
	Image::TImageFormat GetFormat() const override { return format; }
	const Image::IImageReader* GetReader() const override
	{
		// The readers have different types; the cast to their common base lets the conditional
		// choose between them.
		return format == Image::IF_Gray ? static_cast<const Image::IImageReader*>(&grayReader)
		                                : &colourReader;
	}
	Image::IImageWriter* GetWriter() override { return nullptr; }

	int GetWidth() const override { return width; }
	int GetHeight() const override { return height; }
	int GetHorizontalResolution() const override { return 300; }
	int GetVerticalResolution() const override { return 300; }
	const Image::IMetadata* GetMetadata() const override { return nullptr; }

private:
	class CGrayReader : public Image::IGrayImageReader
	{
	public:
		explicit CGrayReader(const CTestImage& image) : image(image) {}
		const uint8_t* GetLine(int y) const override
		{
			// The row number is widened before the product is formed. It is not checked, so y must
			// lie between 0 and height - 1.
			return &image.grayPixels[static_cast<size_t>(y) * image.width];
		}
		void ReleaseLine(int /*y*/) const override {}

	private:
		const CTestImage& image;
	};
	class CColourReader : public Image::IRGBImageReader
	{
	public:
		explicit CColourReader(const CTestImage& image) : image(image) {}
		const Image::CRGBColor* GetLine(int y) const override
		{
			return &image.colourPixels[static_cast<size_t>(y) * image.width];
		}
		void ReleaseLine(int /*y*/) const override {}

	private:
		const CTestImage& image;
	};

	const int width;
	const int height;
	const Image::TImageFormat format;
	// Only the vector of the image's own format is filled; the other stays empty.
	std::vector<uint8_t> grayPixels;
	std::vector<Image::CRGBColor> colourPixels;
	const CGrayReader grayReader;
	const CColourReader colourReader{*this};
};

} // namespace CnnTest
