/*
 * Runs a convolution whose filters are the rows of a sparse matrix. Reshape checks the inputs
 * against that matrix and sets the output sizes; RunOnce then handles each input by laying its
 * windows out as flat patches, multiplying the matrix by each patch, adding the free terms and
 * turning the result round into the output. The patches go down each output column in turn, so
 * that windows one above the other can share rows. The filter comes from a sparse matrix, an
 * archive or a dense layer, and setting a new one forces a reshape.
 */
#include "CnnSparseConvLayer.h"

#include <ConvLayerSettings.h>

#include <KelpML/Dnn/LayerRegistry.h>

#include <LObj/Archive.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Image {

template <class TMatrix>
CCnnBaseSparseConvLayer<TMatrix>::CCnnBaseSparseConvLayer(KelpML::IMathEngine& engine)
    : CBaseConvLayer(engine, "CCnnConvSparseLayer"), filter(&engine)
{
}

// The sizes are not compared here: the forced reshape makes Reshape check the new matrix against
// the filter settings before the next run.
template <class TMatrix> void CCnnBaseSparseConvLayer<TMatrix>::SetSparseFilterData(const TMatrix* matrix)
{
	LOBJ_CHECK(matrix != nullptr);
	filter = matrix->BuildSparseMatrixDescWrapper(&MathEngine());
	ForceReshape();
}

// There is no dense blob to hand out, so the base layer's getter fails.
template <class TMatrix>
LObj::CPtr<const KelpML::CDnnBlob> CCnnBaseSparseConvLayer<TMatrix>::GetFilterData() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

// Filters come in through SetSparseFilterData; a dense blob is refused.
template <class TMatrix>
void CCnnBaseSparseConvLayer<TMatrix>::SetFilterData(const LObj::CPtr<KelpML::CDnnBlob>&)
{
	LOBJ_CHECK(false);
}

template <class TMatrix> void CCnnBaseSparseConvLayer<TMatrix>::Reshape()
{
	LOBJ_CHECK(inputDescs.Size() == outputDescs.Size());
	// createTemporaryBlob counts on this: each window then covers at least one input row and
	// column, and just the first window of a column reaches above the image.
	LOBJ_CHECK(GetPaddingHeight() < GetFilterHeight() && GetPaddingWidth() < GetFilterWidth());
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	const KelpML::CBlobDesc& first = inputDescs[0];
	for (const KelpML::CBlobDesc& input : inputDescs) {
		LOBJ_CHECK(input.BatchLength() == 1 && input.Depth() == 1);
		// With an input at least as large as the filter, a window can stick out on one side of the
		// image but not on two opposite sides at once.
		LOBJ_CHECK(input.Height() >= GetFilterHeight() && input.Width() >= GetFilterWidth());
		CheckShape(input.GetDataType() == KelpML::CT_Float, L"the input is not a float blob");
		// One output height and width, worked out from the first input, serve for them all.
		CheckShape(input.Height() == first.Height() && input.Width() == first.Width(),
		           L"the inputs differ in height or width");
		// Each matrix row is one filter laid out like a patch, by rows, columns and then channels.
		// For 64 filters of 3 by 3 over 32 channels the matrix is 64 by 288. The product is taken
		// in 64 bits so that it cannot wrap round and match by chance.
		CheckShape(filter.GetHeight() == GetFilterCount() &&
		               filter.GetWidth() ==
		                   static_cast<int64_t>(GetFilterHeight()) * GetFilterWidth() * input.Channels(),
		           L"the filter matrix does not match the filter sizes and the input channels");
	}
	freeTermsOrNull();
	const int outputHeight =
	    convOutputSize(first.Height(), GetFilterHeight(), GetStrideHeight(), GetPaddingHeight(), 1);
	const int outputWidth =
	    convOutputSize(first.Width(), GetFilterWidth(), GetStrideWidth(), GetPaddingWidth(), 1);
	CheckShape(outputHeight > 0 && outputWidth > 0, L"the output is too large");
	for (int i = 0; i < inputDescs.Size(); i++) {
		// Starts as a copy of the input's description, so the object count and data type carry
		// over.
		KelpML::CBlobDesc output = inputDescs[i];
		output.SetDimSize(KelpML::BD_Height, outputHeight);
		output.SetDimSize(KelpML::BD_Width, outputWidth);
		output.SetDimSize(KelpML::BD_Channels, GetFilterCount());
		CheckShape(output.IsSizeValid(), L"the output is too large");
		outputDescs[i] = output;
	}
}

template <class TMatrix> void CCnnBaseSparseConvLayer<TMatrix>::RunOnce()
{
	for (int i = 0; i < inputBlobs.Size(); i++) {
		runAlgo(i);
	}
}

// Works one object at a time and reuses a single patches blob for them, so memory for patches does
// not grow with the number of objects.
template <class TMatrix> void CCnnBaseSparseConvLayer<TMatrix>::runAlgo(int inputNumber)
{
	KelpML::IMathEngine& engine = MathEngine();
	const KelpML::CDnnBlob& input = *inputBlobs[inputNumber];
	KelpML::CDnnBlob& output = *outputBlobs[inputNumber];
	const LObj::CPtr<const KelpML::CDnnBlob> freeTerms = GetFreeTermData();
	LOBJ_CHECK(freeTerms != nullptr);
	const int outputHeight = output.GetHeight();
	const int outputWidth = output.GetWidth();
	const int filterCount = GetFilterCount();
	const int patchSize = GetFilterHeight() * GetFilterWidth() * input.GetChannelsCount();
	const int patchCount = outputHeight * outputWidth;
	// Patches are made output column by output column, so their results fill the result with
	// height and width swapped, one contiguous run of filter-count values per patch.
	const LObj::CPtr<KelpML::CDnnBlob> result = KelpML::CDnnBlob::Create2DImageBlob(
	    engine, KelpML::CT_Float, 1, input.GetObjectCount(), outputWidth, outputHeight, filterCount);
	const LObj::CPtr<KelpML::CDnnBlob> patches =
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, patchCount,
	                                        GetFilterHeight() * GetFilterWidth(), input.GetChannelsCount());
	for (int object = 0; object < input.GetObjectCount(); object++) {
		// Patch object 0 is overwritten for each input object, so the products must be finished
		// before the next turn.
		createTemporaryBlob(*patches, object, 0, input, outputWidth, outputHeight);
		const KelpML::CTypedMemoryHandle<const float> patch =
		    static_cast<const KelpML::CDnnBlob&>(*patches).GetObjectData<float>(0);
		const KelpML::CTypedMemoryHandle<float> objectResult = result->GetObjectData<float>(object);
		for (int p = 0; p < patchCount; p++) {
			// Patch p belongs to output column p / outputHeight and output row p % outputHeight;
			// its filterCount products land together in the transposed result.
			filter.MultiplyByVector(patch + static_cast<ptrdiff_t>(p) * patchSize,
			                        objectResult + static_cast<ptrdiff_t>(p) * filterCount);
		}
		// Adds in place the same vector, one free term per filter, to each patch's run of
		// products.
		engine.AddVectorToMatrixRows(1, objectResult, objectResult, patchCount, filterCount,
		                             freeTerms->GetData<float>());
		// Negative counts stand for the whole object.
		copyObjectFromTransposed(output, object, *result, object, 0, -1, 0, -1);
	}
}

// Writes the patch of output column x and row y at index x * outputHeight + y. Take a 4 by 4 input
// with one channel, a 3 by 3 filter, stride 1 and padding 1: 16 patches of 9 floats. The numbers
// in the comments below belong to this case.
template <class TMatrix>
void CCnnBaseSparseConvLayer<TMatrix>::createTemporaryBlob(KelpML::CDnnBlob& patches, int inputObject,
                                                           int patchObject, const KelpML::CDnnBlob& input,
                                                           int outputWidth, int outputHeight) const
{
	KelpML::IMathEngine& engine = MathEngine();
	LOBJ_CHECK(input.GetObjectSize() % input.GetHeight() == 0);
	const int filterHeight = GetFilterHeight();
	const int filterWidth = GetFilterWidth();
	const int strideHeight = GetStrideHeight();
	const int strideWidth = GetStrideWidth();
	const int paddingHeight = GetPaddingHeight();
	const int paddingWidth = GetPaddingWidth();
	const int channels = input.GetChannelsCount();
	const int inputHeight = input.GetHeight();
	const int inputRowSize = input.GetObjectSize() / inputHeight;
	// The floats of one filter row of a patch, and of a whole patch.
	const int segment = filterWidth * channels;
	const int patchSize = filterHeight * segment;
	const KelpML::CTypedMemoryHandle<float> patchData = patches.GetObjectData<float>(patchObject);
	const KelpML::CTypedMemoryHandle<const float> inputData = input.GetObjectData<float>(inputObject);
	if (paddingHeight > 0 || paddingWidth > 0) {
		// The copies below skip the places outside the image, so the padding value must be there
		// beforehand. The blob still holds the previous object's patches, hence a fill on each
		// call.
		engine.VectorFill(patchData, paddingValue, patches.GetObjectSize());
	}
	for (int x = 0; x < outputWidth; x++) {
		// Floats of each patch row that lie left and right of the image. Column 0 has left 1 and
		// right 0; column 3 has left 0 and right 3 + 3 - (4 + 1) = 1.
		const int left = std::max((paddingWidth - x * strideWidth) * channels, 0);
		const int right =
		    std::max((x * strideWidth + filterWidth - (input.GetWidth() + paddingWidth)) * channels, 0);
		// At most one of left and right is above zero, as the input is no narrower than the
		// filter. Both edge columns of the example copy 2 floats per row.
		const int copied = segment - left - right;
		// Starts at the first input column inside the window: column 0 for x = 0 and column 2 for
		// x = 3.
		const KelpML::CTypedMemoryHandle<const float> inputColumn =
		    inputData + static_cast<ptrdiff_t>(std::max(x * strideWidth - paddingWidth, 0)) * channels;
		const auto copyRow = [&](const KelpML::CTypedMemoryHandle<float>& patch, int patchRow, int inputRow) {
			engine.VectorCopy(patch + patchRow * segment + left,
			                  inputColumn + static_cast<ptrdiff_t>(inputRow) * inputRowSize, copied);
		};
		for (int y = 0; y < outputHeight; y++) {
			const KelpML::CTypedMemoryHandle<float> patch =
			    patchData + (static_cast<ptrdiff_t>(x) * outputHeight + y) * patchSize;
			// The input row under patch row 0, which is negative when the window starts in the
			// padding.
			const int top = y * strideHeight - paddingHeight;
			if (y == 0) {
				// The first window has no patch above to copy from. Its first paddingHeight rows
				// stay padding, and the rest fit, since the input is at least as high as the
				// filter.
				for (int row = paddingHeight; row < filterHeight; row++) {
					copyRow(patch, row, top + row);
				}
				continue;
			}
			// Rows shared with the window above come from the previous patch.
			const int shared = std::max(filterHeight - strideHeight, 0);
			// With a stride of at least the filter height no rows are shared, and the whole patch
			// is read from the input.
			if (shared > 0) {
				// The source is row strideHeight of the previous patch: the offset 3 - 9 = -6
				// points at its second row, and 6 floats are taken. This needs the patches of a
				// column to lie next to each other and to be made from top to bottom.
				engine.VectorCopy(patch, patch + (strideHeight * segment - patchSize), shared * segment);
			}
			const int fresh = filterHeight - shared;
			// Counts the new rows that fall below the image and keep the padding value. For y = 2
			// it is 2 + 3 - 5 = 0, for y = 3 it is 1. The clamp to fresh leaves out rows that the
			// shared copy already brought.
			const int below =
			    std::clamp(y * strideHeight + filterHeight - (inputHeight + paddingHeight), 0, fresh);
			// No test for rows above the image is needed: top + shared is already positive when
			// the padding is smaller than the filter.
			for (int row = shared; row < filterHeight - below; row++) {
				copyRow(patch, row, top + row);
			}
		}
	}
}

// Puts pixel (r, c) of the source at (c, r) of the target, moving its channels as one block. For
// an output 2 high and 3 wide, patch 4 is source row 2, column 0, and lands at target pixel 0 * 3
// + 2 = 2. The ranges count rows and columns of the source.
template <class TMatrix>
void CCnnBaseSparseConvLayer<TMatrix>::copyObjectFromTransposed(KelpML::CDnnBlob& to, int toObject,
                                                                const KelpML::CDnnBlob& from, int fromObject,
                                                                int startRow, int rowCount, int startColumn,
                                                                int columnCount) const
{
	LOBJ_CHECK(to.GetHeight() == from.GetWidth() && to.GetWidth() == from.GetHeight());
	LOBJ_CHECK(to.GetDepth() == from.GetDepth() && to.GetChannelsCount() == from.GetChannelsCount());
	const int rows = rowCount < 0 ? from.GetHeight() : rowCount;
	const int columns = columnCount < 0 ? from.GetWidth() : columnCount;
	LOBJ_CHECK(startRow >= 0 && startRow + rows <= from.GetHeight());
	LOBJ_CHECK(startColumn >= 0 && startColumn + columns <= from.GetWidth());
	const int pixel = from.GetDepth() * from.GetChannelsCount();
	const KelpML::CTypedMemoryHandle<float> toData = to.GetObjectData<float>(toObject);
	const KelpML::CTypedMemoryHandle<const float> fromData = from.GetObjectData<float>(fromObject);
	for (int r = startRow; r < startRow + rows; r++) {
		for (int c = startColumn; c < startColumn + columns; c++) {
			MathEngine().VectorCopy(toData + (static_cast<ptrdiff_t>(c) * to.GetWidth() + r) * pixel,
			                        fromData + (static_cast<ptrdiff_t>(r) * from.GetWidth() + c) * pixel,
			                        pixel);
		}
	}
}

// The base layer's part comes before the filter in both directions. Loading puts the filter in
// place last, once the base settings are read.
template <class TMatrix> void CCnnBaseSparseConvLayer<TMatrix>::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(currentVersion);
	CBaseConvLayer::Serialize(archive);
	if (archive.IsStoring()) {
		filter.Serialize(archive);
		return;
	}
	if (getParam(FilterParam) != nullptr) {
		// A dense filter has no place in these layers.
		setParam(FilterParam, nullptr);
		// The blob was dropped first, so a caller that catches the error is not left with a dense
		// filter in the layer.
		archive.ThrowBadArchive();
	}
	// Version 0 holds the matrix object itself, which goes the same way as a matrix set by a
	// caller.
	if (version == 0) {
		const LObj::CPtr<TMatrix> matrix = archive.ReadObjectOf<TMatrix>();
		LOBJ_CHECK(matrix != nullptr);
		if (!matrix->IsCreated()) {
			archive.ThrowBadArchive();
		}
		SetSparseFilterData(matrix.Ptr());
		return;
	}
	// Read into a temporary, so a failed read leaves the present filter alone. The assignment
	// bypasses SetSparseFilterData, hence the reshape forced here.
	CSparseMatrixDescWrapper loaded(&MathEngine());
	loaded.Serialize(archive);
	filter = loaded;
	ForceReshape();
}

// Converts a dense layer. The new layer works on the default CPU engine whatever engine the source
// uses, so the weights are first copied out into ordinary memory.
CCnnSparseConvLayer::CCnnSparseConvLayer(const KelpML::CBaseConvLayer& layer)
    : CCnnBaseSparseConvLayer(KelpML::GetDefaultCpuMathEngine())
{
	CopyConvLayerSettings(layer, *this);
	const LObj::CPtr<const KelpML::CDnnBlob> dense = layer.GetFilterData();
	LOBJ_CHECK(dense != nullptr);
	std::vector<float> values(dense->GetDataSize());
	dense->CopyTo(values.data());
	const int rows = dense->GetObjectCount();
	// One row per filter, the rest of the data shared out evenly: 18432 values in 64 filters give
	// rows of 288.
	const LObj::CPtr<CSparseFloatMatrix> matrix(
	    new CSparseFloatMatrix(values.data(), rows, dense->GetDataSize() / rows));
	SetSparseFilterData(matrix.Ptr());
}

// The template's methods are defined in this source file, so other units can link against just the
// matrix types listed here. A new type needs its own line.
template class CCnnBaseSparseConvLayer<CSparseFloatMatrix>;
template class CCnnBaseSparseConvLayer<CSparseMatrixWithCodeBook<unsigned char>>;
template class CCnnBaseSparseConvLayer<CSparseMatrixWithCodeBook<unsigned short>>;

namespace {

// The constructors of these objects do the registering at program start; each instantiation needs
// a name of its own.
const KelpML::CLayerClassRegistrar<CCnnSparseConvLayer>
    floatLayerRegistrar("Image.Analysis.CnnSparseConvLayer");
const KelpML::CLayerClassRegistrar<CCnnSparseLayerWithQuantization<unsigned char>>
    byteLayerRegistrar("Image.Analysis.CnnSparseLayerWithQuantizationByte");
const KelpML::CLayerClassRegistrar<CCnnSparseLayerWithQuantization<unsigned short>>
    shortLayerRegistrar("Image.Analysis.CnnSparseLayerWithQuantizationShort");

} // namespace

} // namespace Image
