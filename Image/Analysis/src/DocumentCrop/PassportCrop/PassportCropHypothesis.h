#pragma once
// The passport crop hypothesis: two page quadrangles, their images and the transformations the
// crops apply to them.

#include <Image/PassportCropHypothesis.h>

#include <LObj/Array.h>

namespace Image {

class CPassportCropHypothesis : public IPassportCropHypothesis
{
public:
	// Two new "Image.CropHypothesis" pages.
	CPassportCropHypothesis();

	LObj::CPtr<IImage> ApplyToImage(const IImage* image, TPassportPage page,
	                                ICompoundCoordinatesConverter* converter) const override;
	LObj::CPtr<IImage> ApplyToImage(const IImage* image,
	                                ICompoundCoordinatesConverter* converter) const override;
	LObj::CPtr<ICropHypothesis> GetPage(TPassportPage page) override;
	LObj::CPtr<const ICropHypothesis> GetPage(TPassportPage page) const override;
	void SetPage(TPassportPage page, const ICropHypothesis* hypothesis) override;
	void ConvertCoordinates(const ICoordinatesConverter* converter, TPassportPage page) override;
	void ConvertCoordinates(const ICompoundCoordinatesConverter* converter, TPassportPage page) override;
	// A failed load leaves the pages as they were; a page count other than 2 is accepted.
	void Serialize(LObj::CArchive& archive) override;

	void SetCorner(TPassportPage page, TQuadrangleCorner corner, const LObj::CPoint& point);
	// Every corner (x sx, y sy), rounded half away from zero.
	void Stretch(double scaleX, double scaleY);
	// `count` quarter turns clockwise of an image of the size (whose sides swap at each turn): a
	// corner (x, y) becomes (height - y, x).
	void RotateRight(LObj::CSize size, int count);
	// The corners (c0, c1, c2, c3) become (c3, c0, c1, c2), count % 4 times (a negative count: none).
	void ShiftCorners(int count);

private:
	LObj::CArray<LObj::CPtr<ICropHypothesis>> pages;

	ICropHypothesis& page(int index) const;
	void rotate90Right(const LObj::CSize& size);
	void shiftCornersOnce();
};

} // namespace Image
