#pragma once
// Coordinates converters: how points of a transformed image relate to its source image. Forward
// maps a source point into the transformed image, backward maps it back. Points are pixel
// coordinates with the centre of pixel (x, y) at (x + 0.5, y + 0.5).

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class IRegion;

class ICoordinatesConverter : public virtual LObj::IObject
{
public:
	virtual void ConvertForward(CFPoint& point) const = 0;
	virtual void ConvertBackward(CFPoint& point) const = 0;
	virtual LObj::CSize GetSourceSize() const = 0;
	virtual LObj::CSize GetTransformedSize() const = 0;
};

// A chain of steps, the first applied to the original image ("Image.CompoundCoordinatesConverter",
// created empty). An empty chain maps every point onto itself. As a converter it is the whole chain:
// forward runs the steps in order, backward in reverse.
class ICompoundCoordinatesConverter : public ICoordinatesConverter
{
public:
	void ConvertForward(CFPoint& point) const override { ConvertPoint(point, false); }
	void ConvertBackward(CFPoint& point) const override { ConvertPoint(point, true); }

	virtual void Append(const ICoordinatesConverter* step) = 0;
	virtual int GetStepCount() const = 0;
	virtual const ICoordinatesConverter* GetStep(int index) const = 0;
	// backward = false: original image -> last transformed image; true: the way back.
	virtual void ConvertPoint(CFPoint& point, bool backward) const = 0;
	// Integer pixel positions: the pixel's centre is converted and the result's pixel taken.
	virtual void ConvertPoint(LObj::CPoint& point, bool backward) const = 0;
	// The bounding rectangle of the converted corners, rounded outwards.
	virtual void ConvertRect(LObj::CRect& rect, bool backward) const = 0;
	// The region's pixels in the other image: a pixel belongs to the result when its centre
	// converted the other way falls into a pixel of the region.
	virtual void ConvertRegion(IRegion* region, bool backward) const = 0;
	// The original image's size and the last image's size (zero sizes for an empty chain).
	LObj::CSize GetSourceSize() const override = 0;
	LObj::CSize GetTransformedSize() const override = 0;
	virtual LObj::CPtr<ICompoundCoordinatesConverter> Duplicate() const = 0;
};

// Every converter the creator and the transformers make is stored in archives as an object record of
// its kind, which restores a converter that maps every point and reports the sizes as the stored one
// did: "Image.AxisCoordinatesConverter" (resize, identity, shift, padding),
// "Image.MatrixCoordinatesConverter" (projective and other matrix steps),
// "Image.InverseCoordinatesConverter", "Image.PagesCoordinatesConverter" (two pages, stacking) and
// the chain "Image.CompoundCoordinatesConverter" (its steps as object records).

// Makes converters of the common steps ("Image.CoordinatesConvertersCreator").
class ICoordinatesConvertersCreator : public virtual LObj::IObject
{
public:
	// Scaling of the whole image from one size to another.
	virtual LObj::CPtr<ICoordinatesConverter> CreateResizeConverter(const LObj::CSize& from,
	                                                                const LObj::CSize& to) const = 0;
	// Scaling by a factor from a size (the transformed size rounded half away from zero).
	virtual LObj::CPtr<ICoordinatesConverter> CreateResizeConverter(const LObj::CSize& from,
	                                                                double scale) const = 0;
	virtual LObj::CPtr<ICoordinatesConverter> CreateIdentityConverter(const LObj::CSize& size) const = 0;
	// Forward and backward swapped, sizes too.
	virtual LObj::CPtr<ICoordinatesConverter>
	CreateInverseConverter(const ICoordinatesConverter* converter) const = 0;
	// A cut image (cutSize) placed at `shift` on a canvas (canvasSize): transformed = source + shift.
	virtual LObj::CPtr<ICoordinatesConverter> CreateShiftConverter(const LObj::CSize& cutSize,
	                                                               const LObj::CSize& canvasSize,
	                                                               const LObj::CPoint& shift) const = 0;
	// The source padded to newSize with its top-left corner at offset.
	virtual LObj::CPtr<ICoordinatesConverter> CreatePaddingConverter(const LObj::CSize& sourceSize,
	                                                                 const LObj::CSize& newSize,
	                                                                 const LObj::CPoint& offset) const = 0;
	// The 3 x 3 matrix (row-major) maps source points to transformed ones in homogeneous coordinates.
	virtual LObj::CPtr<ICoordinatesConverter>
	CreateProjectiveConverter(const double matrix[9], const LObj::CSize& sourceSize,
	                          const LObj::CSize& transformedSize) const = 0;
	// Two pages cut from one source, each through its own chain to pageSize, placed side by side
	// (first left): the transformed image is 2 pageSize.cx wide.
	virtual LObj::CPtr<ICoordinatesConverter>
	CreateTwoPagesConverter(const ICompoundCoordinatesConverter* first,
	                        const ICompoundCoordinatesConverter* second, const LObj::CSize& sourceSize,
	                        const LObj::CSize& pageSize) const = 0;
	// Pages cut from one source, each through its own chain to pageSize, stacked top to bottom.
	virtual LObj::CPtr<ICoordinatesConverter>
	CreateStackingConverter(const LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>>& pages,
	                        const LObj::CSize& sourceSize, const LObj::CSize& pageSize) const = 0;
};

} // namespace Image
