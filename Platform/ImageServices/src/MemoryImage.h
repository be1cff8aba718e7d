#pragma once
// Images held in memory, one class per format. Each image is its own description, reader and
// writer. Gray and colour pixels lie in one contiguous buffer, rows back to back.

#include <Image/Image.h>

#include <memory>
#include <new>
#include <vector>

namespace Image::EngineServices {

// The description alone.
class CImageInfo : public IImageInfo
{
public:
	CImageInfo(TImageFormat format, int width, int height, int horizontalResolution, int verticalResolution,
	           const IMetadata* metadata = nullptr);

	int GetWidth() const override { return width; }
	int GetHeight() const override { return height; }
	int GetHorizontalResolution() const override { return horizontalResolution; }
	int GetVerticalResolution() const override { return verticalResolution; }
	TImageFormat GetFormat() const override { return format; }
	const IMetadata* GetMetadata() const override { return metadata.Ptr(); }

	void SetMetadata(const IMetadata* newMetadata) { metadata = newMetadata; }

private:
	TImageFormat format;
	int width;
	int height;
	int horizontalResolution;
	int verticalResolution;
	LObj::CPtr<const IMetadata> metadata;
};

// Checks the size and resolutions of a new image (the internal error for a bad one).
void CheckImageShape(int width, int height, int horizontalResolution, int verticalResolution);

// What every in-memory image shares: its description.
class CImageBase : public IImage, public CImageInfo
{
public:
	CImageBase(TImageFormat format, int width, int height, int horizontalResolution, int verticalResolution)
	    : CImageInfo(format, width, height, horizontalResolution, verticalResolution)
	{
	}

	const IImageInfo* GetImageInfo() const override { return this; }
	// The image's and its description's.
	TImageFormat GetFormat() const override { return CImageInfo::GetFormat(); }

protected:
	void checkRow(int y) const { LOBJ_CHECK(y >= 0 && y < GetHeight()); }
};

// Gray (uint8_t) or colour (CRGBColor) pixels.
template <class Pixel, class Reader, class Writer, TImageFormat Format>
class CPixelImage : public CImageBase, public Reader, public Writer
{
public:
	// The pixels are not initialised.
	CPixelImage(int width, int height, int horizontalResolution, int verticalResolution)
	    : CImageBase(Format, width, height, horizontalResolution, verticalResolution),
	      pixels(allocatePixels(static_cast<size_t>(width) * height))
	{
	}

	const IImageReader* GetReader() const override { return static_cast<const Reader*>(this); }
	IImageWriter* GetWriter() override { return static_cast<Writer*>(this); }

	const Pixel* GetLine(int y) const override
	{
		checkRow(y);
		return Row(y);
	}
	void ReleaseLine(int y) const override { checkRow(y); }
	Pixel* GetLineBuffer(int y) override
	{
		checkRow(y);
		return Row(y);
	}
	void CommitLine(int y) override { checkRow(y); }

	Pixel* Row(int y) { return pixels.get() + static_cast<size_t>(y) * GetWidth(); }
	const Pixel* Row(int y) const { return pixels.get() + static_cast<size_t>(y) * GetWidth(); }
	Pixel* Pixels() { return pixels.get(); }
	const Pixel* Pixels() const { return pixels.get(); }
	void Fill(const Pixel& value)
	{
		std::fill_n(pixels.get(), static_cast<size_t>(GetWidth()) * GetHeight(), value);
	}

private:
	// Aligned as OpenCV aligns its own matrices, so that its vector code runs at full speed here too.
	static constexpr std::align_val_t alignment{64};
	struct CFree
	{
		void operator()(Pixel* memory) const { ::operator delete[](memory, alignment); }
	};
	std::unique_ptr<Pixel[], CFree> pixels;

	static Pixel* allocatePixels(size_t count)
	{
		return static_cast<Pixel*>(::operator new[](count * sizeof(Pixel), alignment));
	}
};

using CGrayImage = CPixelImage<uint8_t, IGrayImageReader, IGrayImageWriter, IF_Gray>;
using CColorImage = CPixelImage<CRGBColor, IRGBImageReader, IRGBImageWriter, IF_Color>;

// Black-and-white rows of runs; a new image is white.
class CBWImage : public CImageBase, public IRLEImageReader, public IRLEImageWriter
{
public:
	CBWImage(int width, int height, int horizontalResolution, int verticalResolution);

	const IImageReader* GetReader() const override { return static_cast<const IRLEImageReader*>(this); }
	IImageWriter* GetWriter() override { return static_cast<IRLEImageWriter*>(this); }

	const CRleStroke* GetLine(int y) const override;
	void ReleaseLine(int y) const override { checkRow(y); }
	CRleStroke* GetLineBuffer(int y) override;
	CRleStroke* GetLineBuffer(int y, int strokeCount) override;
	void SetLineEnd(int y, const CRleStroke* end) override;
	void CommitLine(int y) override;

	// Replaces row y with the runs (no terminator); runs must be sorted and apart.
	void SetRow(int y, const CRleStroke* runs, int count);
	// The number of runs of row y.
	int RunCount(int y) const;
	// Every row the full width black.
	void FillBlack();
	// The largest record count of a row of the width, terminator included.
	int MaxRowRecords() const { return GetWidth() / 2 + 2; }

private:
	std::vector<std::vector<CRleStroke>> rows;
};

// True when the runs (up to the terminator) are sorted, apart and within [0, width).
bool IsValidRow(const CRleStroke* row, int width);

// A new in-memory image of the format, white.
LObj::CPtr<CImageBase> CreateMemoryImage(TImageFormat format, int width, int height, int horizontalResolution,
                                         int verticalResolution);

} // namespace Image::EngineServices
