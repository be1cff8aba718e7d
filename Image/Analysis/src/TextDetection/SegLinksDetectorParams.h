#pragma once
// The SegLinks detector's parameters with their archive form (version 1: the two thresholds, then
// the omit flag).

#include <Image/SegLinks.h>

namespace Image {

class CSegLinksDetectorParams : public ISegLinksDetectorParams
{
public:
	double GetSegmentScoreThreshold() const override { return segmentScoreThreshold; }
	void SetSegmentScoreThreshold(double threshold) override { segmentScoreThreshold = threshold; }
	double GetLinksScoreThreshold() const override { return linksScoreThreshold; }
	void SetLinksScoreThreshold(double threshold) override { linksScoreThreshold = threshold; }
	PostProcessorOptions GetPostProcessorOptions() const override { return postProcessorOptions; }
	void SetPostProcessorOptions(PostProcessorOptions options) override { postProcessorOptions = options; }
	NetType GetNetType() const override { return netType; }
	void SetNetType(NetType type) override { netType = type; }
	SearchMode GetSearchMode() const override { return searchMode; }
	void SetSearchMode(SearchMode mode) override { searchMode = mode; }
	bool GetOmitImages() const override { return omitImages; }
	void SetOmitImages(bool omit) override { omitImages = omit; }

	// A version-0 archive has no omit flag and clears it; a refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;

private:
	double segmentScoreThreshold = 0.5;
	double linksScoreThreshold = 0.5;
	NetType netType = NT_FastMnv2;
	SearchMode searchMode = SM_AsStored;
	PostProcessorOptions postProcessorOptions = PPO_None;
	bool omitImages = false;
};

} // namespace Image
