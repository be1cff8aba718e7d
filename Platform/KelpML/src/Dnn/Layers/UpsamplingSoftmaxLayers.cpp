/*
 * Enlarges images by whole factors, and normalises groups of values with softmax. Upsampling
 * resamples along the height into a member buffer and from there along the width into the output;
 * softmax views each blob as a matrix and leaves the work to the math engine. The upsampling mode
 * and the softmax area do not affect output sizes, so their setters request no new Reshape, while
 * the copy counts do.
 */
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include "../ArchiveChecks.h"
#include "../Interpolation.h"

namespace KelpML {

CUpsampling2DLayer::CUpsampling2DLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

void CUpsampling2DLayer::SetHeightCopyCount(int value)
{
	LOBJ_CHECK(value >= 1);
	heightCopyCount = value;
	ForceReshape();
}

void CUpsampling2DLayer::SetWidthCopyCount(int value)
{
	LOBJ_CHECK(value >= 1);
	widthCopyCount = value;
	ForceReshape();
}

void CUpsampling2DLayer::SetMode(TUpsamplingMode value)
{
	LOBJ_CHECK(value == UM_Nearest || value == UM_Bilinear);
	mode = value;
}

void CUpsampling2DLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	for (int i = 0; i < inputDescs.Size(); i++) {
		CheckShape(inputDescs[i].GetDataType() == CT_Float, L"the input is not a float blob");
		CBlobDesc output = inputDescs[i];
		// Multiplied in 64 bits first, so that the int products below stay in range.
		CheckShape(static_cast<long long>(output.Height()) * heightCopyCount <= 0x7fffffff &&
		               static_cast<long long>(output.Width()) * widthCopyCount <= 0x7fffffff,
		           L"the output is too large");
		output.SetDimSize(BD_Height, output.Height() * heightCopyCount);
		output.SetDimSize(BD_Width, output.Width() * widthCopyCount);
		outputDescs[i] = output;
	}
}

void CUpsampling2DLayer::RunOnce()
{
	// Nearest mode floors the unshifted position, so pixels are repeated: at factor 2, outputs 0
	// to 3 read inputs 0, 0, 1 and 1. Bilinear mode aligns pixel centres, so output 1 reads at 1.5
	// / 2 - 0.5 = 0.25, between inputs 0 and 1.
	const TInterpolationCoords coords = mode == UM_Bilinear ? IC_HalfPixel : IC_Asymmetric;
	const TInterpolationRound round = mode == UM_Bilinear ? IR_None : IR_Floor;
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& in = inputDescs[i];
		const int pixelSize = in.Depth() * in.Channels();
		const int newHeight = in.Height() * heightCopyCount;
		// Holds the half-finished image, with the new height and the old width: a 4 x 5 input with
		// factors 2 and 3 goes through 8 x 5 to 8 x 15.
		buffer.SetSize(in.ObjectCount() * newHeight * in.Width() * pixelSize);
		// Along the height with rows of width x pixel values, then along the width.
		ResampleAxis(inputData(i), buffer.GetPtr(), coords, round, in.ObjectCount(), in.Height(),
		             in.Width() * pixelSize, static_cast<float>(heightCopyCount));
		// Each row of the taller image is now a separate line to resample, hence the object count
		// times the new height.
		ResampleAxis(buffer.GetPtr(), outputData(i), coords, round, in.ObjectCount() * newHeight, in.Width(),
		             pixelSize, static_cast<float>(widthCopyCount));
	}
}

CSoftmaxLayer::CSoftmaxLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

void CSoftmaxLayer::SetNormalizationArea(TNormalizationArea value)
{
	LOBJ_CHECK(value == NA_ObjectSize || value == NA_Channel);
	area = value;
}

void CSoftmaxLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	for (int i = 0; i < inputDescs.Size(); i++) {
		CheckShape(inputDescs[i].GetDataType() == CT_Float, L"the input is not a float blob");
		outputDescs[i] = inputDescs[i];
	}
}

void CSoftmaxLayer::RunOnce()
{
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& desc = inputDescs[i];
		// The width is the number of values that are normalised together. For 2 objects of 4 x 4
		// pixels and 3 channels, the channel area gives 32 rows of 3, the object area 2 rows of
		// 48.
		const int width = area == NA_Channel ? desc.Channels() : desc.ObjectSize();
		// An empty object has width 0; the height is then 0 too, which avoids dividing by it.
		const int height = width == 0 ? 0 : desc.BlobSize() / width;
		MathEngine().MatrixSoftmaxByRows(static_cast<const CDnnBlob&>(*inputBlobs[i]).GetData<float>(),
		                                 height, width, outputBlobs[i]->GetData<float>());
	}
}

void CUpsampling2DLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	SerializeAtLeast(archive, heightCopyCount, 1);
	SerializeAtLeast(archive, widthCopyCount, 1);
	// A new mode has to be admitted here and in SetMode, and given its coordinates and rounding in
	// RunOnce.
	SerializeEnum(archive, mode, UM_Bilinear);
}

void CSoftmaxLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	SerializeEnum(archive, area, NA_Channel);
}

} // namespace KelpML
