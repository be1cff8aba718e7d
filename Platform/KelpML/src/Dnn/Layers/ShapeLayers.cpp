/*
 * Changes the dimensions of a blob without computing on its values. One layer keeps the element
 * order and copies the memory as a single block; the other swaps two dimensions and has to move
 * the elements. Both work out the output size in Reshape and treat an element as four bytes wide
 * in RunOnce.
 */
#include <KelpML/Dnn/Layers/ShapeLayers.h>

#include "../ArchiveChecks.h"
#include "../CpuMemory.h"

#include <algorithm>
#include <cstring>

namespace KelpML {

CReshapeLayer::CReshapeLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name)
{
	// Zero keeps the input's size, so a layer with no targets set passes the shape through.
	target.fill(0);
}

void CReshapeLayer::SetTargetDimension(TBlobDim dim, int value)
{
	LOBJ_CHECK(dim >= 0 && dim < BD_Count && value >= -1);
	target[dim] = value;
	ForceReshape();
}

// A target of 0 takes the input's size, -1 is inferred from the others, and a positive value is
// used as given. With 24 input elements and known sizes whose product is 6, the inferred size is
// 24 / 6 = 4.
void CReshapeLayer::Reshape()
{
	CheckInputCount(1);
	const CBlobDesc& input = inputDescs[0];
	CBlobDesc output = input;
	int inferred = -1;
	long long known = 1;
	for (int d = 0; d < BD_Count; d++) {
		if (target[d] == -1) {
			CheckShape(inferred == -1, L"more than one dimension is left to infer");
			inferred = d;
			continue;
		}
		output.SetDimSize(d, target[d] == 0 ? input.DimSize(d) : target[d]);
		// Bounded, so that the product of any sizes cannot overflow.
		known = std::min(known * output.DimSize(d), 1LL << 31);
	}
	if (inferred != -1) {
		// The test for a positive product comes first, so a zero size never reaches the modulo.
		CheckShape(known > 0 && input.BlobSize() % known == 0,
		           L"the element count does not divide by the dimensions");
		output.SetDimSize(inferred, static_cast<int>(input.BlobSize() / known));
	}
	// Also covers the case with nothing to infer, where the given sizes may not add up to the same
	// number of elements.
	CheckShape(output.IsSizeValid() && output.BlobSize() == input.BlobSize(),
	           L"the new dimensions change the element count");
	outputDescs[0] = output;
}

void CReshapeLayer::RunOnce()
{
	std::memcpy(CCpuMemoryAccess::Data(*outputBlobs[0]), CCpuMemoryAccess::Data(*inputBlobs[0]),
	            sizeof(float) * inputDescs[0].BlobSize());
}

CTransposeLayer::CTransposeLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

void CTransposeLayer::GetTransposedDimensions(TBlobDim& firstDim, TBlobDim& secondDim) const
{
	firstDim = first;
	secondDim = second;
}

void CTransposeLayer::SetTransposedDimensions(TBlobDim firstDim, TBlobDim secondDim)
{
	LOBJ_CHECK(firstDim >= 0 && firstDim < BD_Count && secondDim >= 0 && secondDim < BD_Count);
	// Sorted because RunOnce splits the dimensions into those before, between and after the pair.
	// A swap is symmetric, so the caller's order makes no difference.
	first = std::min(firstDim, secondDim);
	second = std::max(firstDim, secondDim);
	ForceReshape();
}

void CTransposeLayer::Reshape()
{
	CheckInputCount(1);
	CBlobDesc output = inputDescs[0];
	output.SetDimSize(first, inputDescs[0].DimSize(second));
	output.SetDimSize(second, inputDescs[0].DimSize(first));
	outputDescs[0] = output;
}

void CTransposeLayer::RunOnce()
{
	// Elements as outer x first x middle x second x inner; the two dimensions trade places.
	const CBlobDesc& in = inputDescs[0];
	size_t outer = 1;
	size_t middle = 1;
	size_t inner = 1;
	for (int d = 0; d < first; d++) {
		outer *= in.DimSize(d);
	}
	for (int d = first + 1; d < second; d++) {
		middle *= in.DimSize(d);
	}
	for (int d = second + 1; d < BD_Count; d++) {
		inner *= in.DimSize(d);
	}
	const size_t a = in.DimSize(first);
	const size_t b = in.DimSize(second);
	const char* input = CCpuMemoryAccess::Data(*inputBlobs[0]);
	char* output = CCpuMemoryAccess::Data(*outputBlobs[0]);
	// Dimensions after the second one keep their order, so they move together as one block.
	const size_t chunk = inner * 4;
	for (size_t o = 0; o < outer; o++) {
		for (size_t i = 0; i < a; i++) {
			for (size_t m = 0; m < middle; m++) {
				for (size_t j = 0; j < b; j++) {
					// With a = 2, b = 3 and the other sizes 1, the element at i = 1, j = 0 moves
					// from index 1 * 3 + 0 = 3 to 0 * 2 + 1 = 1.
					const size_t from = (((o * a + i) * middle + m) * b + j) * chunk;
					const size_t to = (((o * b + j) * middle + m) * a + i) * chunk;
					std::memcpy(output + to, input + from, chunk);
				}
			}
		}
	}
}

void CReshapeLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	for (int& size : target) {
		SerializeAtLeast(archive, size, -1);
	}
}

void CTransposeLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	SerializeEnum(archive, first, BD_Channels);
	SerializeEnum(archive, second, BD_Channels);
	// Loading bypasses the setter that sorts the pair, so the order is checked here.
	CheckArchive(archive, first <= second);
}

} // namespace KelpML
