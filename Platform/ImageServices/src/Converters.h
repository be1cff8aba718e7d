#pragma once
// The coordinates converters of the transformers and of the converters creator, and the compound
// chain. Each kind is registered under its name (CoordinatesConverters.h) and stores its parameters
// in a versioned archive; a damaged record is ERR_BAD_ARCHIVE and leaves the object as it was.

#include <Image/CoordinatesConverters.h>
#include <Image/Region.h>

#include <array>
#include <vector>

namespace Image::EngineServices {

// A converter between two sizes; the base of every step.
class CConverterBase : public ICoordinatesConverter
{
public:
	CConverterBase() = default;
	CConverterBase(const LObj::CSize& sourceSize, const LObj::CSize& transformedSize)
	    : sourceSize(sourceSize), transformedSize(transformedSize)
	{
	}
	LObj::CSize GetSourceSize() const override { return sourceSize; }
	LObj::CSize GetTransformedSize() const override { return transformedSize; }

private:
	LObj::CSize sourceSize;
	LObj::CSize transformedSize;
};

// x' = a x + b, y' = c y + d (scaling, shifts, mirroring).
class CAxisConverter : public CConverterBase
{
public:
	CAxisConverter() = default;
	CAxisConverter(const LObj::CSize& sourceSize, const LObj::CSize& transformedSize, double scaleX,
	               double shiftX, double scaleY, double shiftY);
	void ConvertForward(CFPoint& point) const override;
	void ConvertBackward(CFPoint& point) const override;
	void Serialize(LObj::CArchive& archive) override;

private:
	double scaleX = 1;
	double shiftX = 0;
	double scaleY = 1;
	double shiftY = 0;
};

// The source scaled onto the transformed size.
LObj::CPtr<ICoordinatesConverter> CreateResize(const LObj::CSize& from, const LObj::CSize& to);
// transformed = source + shift.
LObj::CPtr<ICoordinatesConverter> CreateShift(const LObj::CSize& sourceSize,
                                              const LObj::CSize& transformedSize, const LObj::CPoint& shift);

// A homogeneous 3 x 3 matrix (row-major) and its inverse; covers rotations, transposition and
// projective transforms.
class CMatrixConverter : public CConverterBase
{
public:
	// The identity.
	CMatrixConverter();
	// A singular matrix is the internal error.
	CMatrixConverter(const LObj::CSize& sourceSize, const LObj::CSize& transformedSize,
	                 const double matrix[9]);
	void ConvertForward(CFPoint& point) const override;
	void ConvertBackward(CFPoint& point) const override;
	void Serialize(LObj::CArchive& archive) override;

private:
	std::array<double, 9> forward;
	std::array<double, 9> backward;
};

// Forward and backward of another converter swapped.
class CInverseConverter : public CConverterBase
{
public:
	// Without a converter: only for an archive to read into.
	CInverseConverter() = default;
	explicit CInverseConverter(const ICoordinatesConverter* converter);
	void ConvertForward(CFPoint& point) const override { converter->ConvertBackward(point); }
	void ConvertBackward(CFPoint& point) const override { converter->ConvertForward(point); }
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<const ICoordinatesConverter> converter;
};

// Pages cut from one source through their own chains, laid out side by side or top to bottom.
class CPagesConverter : public CConverterBase
{
public:
	// Without pages: only for an archive to read into.
	CPagesConverter() = default;
	CPagesConverter(std::vector<LObj::CPtr<const ICompoundCoordinatesConverter>> pages,
	                const LObj::CSize& sourceSize, const LObj::CSize& pageSize, bool sideBySide);
	// Into the first page whose source area the point maps into, else the nearest page.
	void ConvertForward(CFPoint& point) const override;
	void ConvertBackward(CFPoint& point) const override;
	void Serialize(LObj::CArchive& archive) override;

private:
	std::vector<LObj::CPtr<const ICompoundCoordinatesConverter>> pages;
	LObj::CSize pageSize;
	bool sideBySide = false;
};

class CCompoundConverter : public ICompoundCoordinatesConverter
{
public:
	void Append(const ICoordinatesConverter* step) override;
	int GetStepCount() const override { return static_cast<int>(steps.size()); }
	const ICoordinatesConverter* GetStep(int index) const override;
	void ConvertPoint(CFPoint& point, bool backward) const override;
	void ConvertPoint(LObj::CPoint& point, bool backward) const override;
	void ConvertRect(LObj::CRect& rect, bool backward) const override;
	void ConvertRegion(IRegion* region, bool backward) const override;
	LObj::CSize GetSourceSize() const override;
	LObj::CSize GetTransformedSize() const override;
	LObj::CPtr<ICompoundCoordinatesConverter> Duplicate() const override;
	// The steps as object records.
	void Serialize(LObj::CArchive& archive) override;

private:
	std::vector<LObj::CPtr<const ICoordinatesConverter>> steps;
};

class CConvertersCreator : public ICoordinatesConvertersCreator
{
public:
	LObj::CPtr<ICoordinatesConverter> CreateResizeConverter(const LObj::CSize& from,
	                                                        const LObj::CSize& to) const override;
	LObj::CPtr<ICoordinatesConverter> CreateResizeConverter(const LObj::CSize& from,
	                                                        double scale) const override;
	LObj::CPtr<ICoordinatesConverter> CreateIdentityConverter(const LObj::CSize& size) const override;
	LObj::CPtr<ICoordinatesConverter>
	CreateInverseConverter(const ICoordinatesConverter* converter) const override;
	LObj::CPtr<ICoordinatesConverter> CreateShiftConverter(const LObj::CSize& cutSize,
	                                                       const LObj::CSize& canvasSize,
	                                                       const LObj::CPoint& shift) const override;
	LObj::CPtr<ICoordinatesConverter> CreatePaddingConverter(const LObj::CSize& sourceSize,
	                                                         const LObj::CSize& newSize,
	                                                         const LObj::CPoint& offset) const override;
	LObj::CPtr<ICoordinatesConverter>
	CreateProjectiveConverter(const double matrix[9], const LObj::CSize& sourceSize,
	                          const LObj::CSize& transformedSize) const override;
	LObj::CPtr<ICoordinatesConverter> CreateTwoPagesConverter(const ICompoundCoordinatesConverter* first,
	                                                          const ICompoundCoordinatesConverter* second,
	                                                          const LObj::CSize& sourceSize,
	                                                          const LObj::CSize& pageSize) const override;
	LObj::CPtr<ICoordinatesConverter>
	CreateStackingConverter(const LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>>& pages,
	                        const LObj::CSize& sourceSize, const LObj::CSize& pageSize) const override;
};

// Appends the step when the chain is not null.
void AppendStep(ICompoundCoordinatesConverter* chain, const LObj::CPtr<ICoordinatesConverter>& step);

} // namespace Image::EngineServices
