#pragma once
// The shape and element type of a blob: seven dimensions, channels varying fastest in memory.

#include <array>
#include <cstdint>

namespace KelpML {

enum TBlobType
{
	CT_Invalid = 0,
	CT_Float = 1,
	CT_Int = 2,
};

enum TBlobDim
{
	BD_BatchLength = 0,
	BD_BatchWidth,
	BD_ListSize,
	BD_Height,
	BD_Width,
	BD_Depth,
	BD_Channels,
	BD_Count
};

class CBlobDesc
{
public:
	// All dimensions 1.
	explicit CBlobDesc(TBlobType type = CT_Float) : type(type) { dims.fill(1); }

	TBlobType GetDataType() const { return type; }
	void SetDataType(TBlobType newType) { type = newType; }

	int DimSize(int dim) const { return dims[dim]; }
	void SetDimSize(int dim, int size) { dims[dim] = size; }

	int BatchLength() const { return dims[BD_BatchLength]; }
	int BatchWidth() const { return dims[BD_BatchWidth]; }
	int ListSize() const { return dims[BD_ListSize]; }
	int Height() const { return dims[BD_Height]; }
	int Width() const { return dims[BD_Width]; }
	int Depth() const { return dims[BD_Depth]; }
	int Channels() const { return dims[BD_Channels]; }

	// Batch length x batch width x list size.
	int ObjectCount() const { return dims[BD_BatchLength] * dims[BD_BatchWidth] * dims[BD_ListSize]; }
	// Height x width x depth x channels.
	int ObjectSize() const { return dims[BD_Height] * dims[BD_Width] * dims[BD_Depth] * dims[BD_Channels]; }
	// Height x width: the number of pixels of one object (depth and channels belong to a pixel).
	int GeometricalSize() const { return dims[BD_Height] * dims[BD_Width]; }
	int BlobSize() const { return ObjectCount() * ObjectSize(); }

	// No dimension is negative and the elements (the product of the dimensions above 0) fit in an
	// int, so that every count over the dimensions does.
	bool IsSizeValid() const
	{
		long long product = 1;
		for (int size : dims) {
			if (size < 0) {
				return false;
			}
			product *= size > 0 ? size : 1;
			if (product > 0x7fffffff) {
				return false;
			}
		}
		return true;
	}

	bool HasEqualDimensions(const CBlobDesc& other) const { return dims == other.dims; }
	// Equal dimensions and equal type.
	bool operator==(const CBlobDesc& other) const { return type == other.type && dims == other.dims; }

private:
	std::array<int, BD_Count> dims;
	TBlobType type;
};

} // namespace KelpML
