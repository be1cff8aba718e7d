/*
 * Holds the steps that glare detectors share: fetching a network, reading its glare parameters,
 * turning its output into a heat map and thresholding that map. A derived detector runs the
 * network in between and supplies the threshold through GetGlareThreshold.
 */
#include "GlareDetector.h"

#include <ImageAnalysisPatternsManager.h>

#include <utility>

namespace Image {

void CGlareDetector::ConvertHeatMapToGlareMap(const CGlareHeatMap& heatMap, CGlareMap& glareMap) const
{
	LOBJ_CHECK(glareMap.IsEmpty());
	const float threshold = GetGlareThreshold();
	glareMap.SetSize(heatMap.Size());
	for (int x = 0; x < heatMap.Size(); x++) {
		const LObj::CArray<float>& heatColumn = heatMap[x];
		LObj::CArray<bool>& glareColumn = glareMap[x];
		glareColumn.SetSize(heatColumn.Size());
		for (int y = 0; y < heatColumn.Size(); y++) {
			// The comparison is strict: at a threshold of 0.5 a cell of exactly 0.5 is not glare.
			glareColumn[y] = heatColumn[y] > threshold;
		}
	}
}

void CGlareDetector::ConvertOutputToHeatmap(const KelpML::CDnnBlob* output, CGlareHeatMap& heatMap)
{
	LOBJ_CHECK(output != nullptr);
	LObj::CArray<float> data;
	data.SetSize(output->GetDataSize());
	output->CopyTo(data.GetPtr());
	const int width = output->GetWidth();
	const int height = output->GetHeight();
	// Refuses an output with more than one value per cell, which the indexing below could not
	// place.
	LOBJ_CHECK(width * height == data.Size());
	CGlareHeatMap map;
	map.SetSize(width);
	for (int x = 0; x < width; x++) {
		map[x].SetSize(height);
		for (int y = 0; y < height; y++) {
			// Rows become columns: at width 4 the cell x = 1, y = 2 is data[9].
			map[x][y] = data[y * width + x];
		}
	}
	heatMap = std::move(map);
}

LObj::CPtr<Cnn::IStorage> CGlareDetector::loadNetwork(const wchar_t* file)
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	LObj::CPtr<Cnn::IStorage> network = patterns->LoadMutableExportedCnn(file);
	LOBJ_CHECK(network != nullptr);
	return network;
}

const CGlareDetectorMetaparams& CGlareDetector::metaparamsOf(const Cnn::IStorage& network)
{
	const auto* metaparams = dynamic_cast<const CGlareDetectorMetaparams*>(network.GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	// The reference points into the network's own object, so the caller must hold the network
	// while using it.
	return *metaparams;
}

} // namespace Image
