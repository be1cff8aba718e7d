/*
 * Runs a network on the whole image and makes its output the heat map, with the threshold read
 * from the same network file.
 */
#include "CanGlareDetector.h"

#include <CnnRunner.h>

namespace Image {

namespace {

const wchar_t CanNetworkFile[] = L"CANGlareDetector.cnnmodel";

} // namespace

void CCanGlareDetector::DetectGlare(const IImage* image, CGlareHeatMap& heatMap) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = loadNetwork(CanNetworkFile);
	// The runner is given a raw pointer, so network must outlive it.
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(image);
	runner.RunOnce(false);
	ConvertOutputToHeatmap(runner.GetOutputResult().Ptr(), heatMap);
}

float CCanGlareDetector::GetGlareThreshold() const
{
	return metaparamsOf(*loadNetwork(CanNetworkFile)).GlareThreshold;
}

} // namespace Image
