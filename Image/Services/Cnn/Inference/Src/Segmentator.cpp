/*
 * Turns one image into segmentation layers. Segment optionally prepares the image, runs the
 * network through a runner that lives only for this call, and hands a copy of the default output
 * to postProcess. There the channels are split, the first is put through a sigmoid, and the rest
 * are merged again so that one softmax can run across them for each pixel.
 */
#include "Segmentator.h"

#include "CnnRunner.h"

namespace Image::Cnn {

namespace {

// One single-channel blob of height x width per channel.
LObj::CArray<LObj::CPtr<KelpML::CDnnBlob>> channelBlobs(KelpML::IMathEngine& engine, int count, int height,
                                                        int width)
{
	LObj::CArray<LObj::CPtr<KelpML::CDnnBlob>> blobs;
	for (int i = 0; i < count; i++) {
		blobs.Add(KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, height, width, 1));
	}
	return blobs;
}

void copyToLayer(const KelpML::CDnnBlob& channel, LObj::CArray<float>& layer)
{
	layer.SetSize(channel.GetDataSize());
	channel.CopyTo(layer.GetPtr());
}

} // namespace

LObj::CPtr<ISegmentationResult> CImageSegmentator::Segment(const IImage* image, bool cleanUp) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(Storage != nullptr);
	LObj::CPtr<const IImage> input(image);
	if (Preprocessor != nullptr) {
		// No converter is passed, so the transformation is not recorded and the layers stay in the
		// prepared image's coordinates.
		input = Preprocessor->PreprocessImage(image, nullptr);
	}
	CImageRunner runner(Storage.Ptr());
	runner.SetInput(input.Ptr());
	runner.RunOnce(cleanUp);
	// The temporary pointer owns the output copy until postProcess has returned.
	return postProcess(runner.GetOutputResult().Ptr());
}

LObj::CPtr<ISegmentationResult> CImageSegmentator::postProcess(const KelpML::CDnnBlob* output) const
{
	LOBJ_CHECK(output != nullptr);
	LOBJ_CHECK(output->GetObjectCount() == 1);
	KelpML::IMathEngine& engine = output->GetMathEngine();
	const LObj::CPtr<KelpML::CDnnBlob> work = output->GetCopy();
	const int height = work->GetHeight();
	const int width = work->GetWidth();
	const int channels = work->GetChannelsCount();
	LOBJ_CHECK(channels >= 1);
	// Channel 0 is the detection channel, so K channels give K - 1 classes; a single channel gives
	// none.
	const LObj::CPtr<CSegmentationResult> result = new CSegmentationResult({width, height}, channels - 1);

	LObj::CArray<LObj::CPtr<KelpML::CDnnBlob>> split = channelBlobs(engine, channels, height, width);
	KelpML::CDnnBlob::SplitByChannels(engine, work.Ptr(), split);
	const int pixels = height * width;
	KelpML::CDnnBlob& detection = *split[0];
	LOBJ_CHECK(detection.GetDataSize() == pixels);
	engine.VectorSigmoid(detection.GetData<float>(), detection.GetData<float>(), pixels);
	copyToLayer(detection, result->GetDetectionLayer());
	if (channels == 1) {
		return result.Ptr();
	}

	// The list now holds exactly the class channels, so channel c of the output is entry c - 1.
	// The same blobs take the softmax results further down.
	split.DeleteAt(0);
	const LObj::CPtr<KelpML::CDnnBlob> classes =
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, height, width, channels - 1);
	KelpML::CDnnBlob::MergeByChannels(engine, split, classes);
	// Each pixel is a row of channels - 1 values, and the softmax makes each row sum to 1. With
	// two channels the row has one value, so that class layer is 1 everywhere.
	engine.MatrixSoftmaxByRows(classes->GetData<float>(), pixels, channels - 1, classes->GetData<float>());
	KelpML::CDnnBlob::SplitByChannels(engine, classes.Ptr(), split);
	for (int i = 0; i < channels - 1; i++) {
		copyToLayer(*split[i], result->GetClassificationLayer(i));
	}
	return result.Ptr();
}

} // namespace Image::Cnn
