#pragma once
// The thumbnail classifier's trainer and its training parameters. Per class, the pages' thumbnails
// are compared in batches of about 50; thumbnails that match very well are joined by graph edges,
// cliques of the graph become groups, groups next to a larger one join it, and each resulting
// cluster becomes the average of its aligned thumbnails. The clusters are kept largest first.

#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailImageProcessor.h"

#include <Image/ThumbnailImageClassifierTrainer.h>

#include <UndirectedGraph.h>

#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/DoubleKey.h>
#include <LObj/Map.h>

namespace Image {

class CThumbnailImageClassifierTrainingParams : public IThumbnailImageClassifierTrainingParams
{
public:
	void SetThumbnailsCreateParams(const CThumbnailsCreateParams& params) override;
	CThumbnailsCreateParams GetThumbnailsCreateParams() const override { return thumbnailsParams; }
	int GetMaxNumberOfThumbnailsPerClass() const override { return maxThumbnailsPerClass; }
	void SetMaxNumberOfThumbnailsPerClass(int maximum) override;

	// Version 1: the mode as a small value, the thumbnail size and the resolution as int32, then the
	// maximum as int32 (absent in version 0, read as −1). A load that fails leaves the object as it
	// was.
	void Serialize(LObj::CArchive& archive) override;

private:
	CThumbnailsCreateParams thumbnailsParams;
	int maxThumbnailsPerClass = -1;
};

class CThumbnailImageClassifierTrainer : public IThumbnailImageClassifierTrainer
{
public:
	// A dense part of a batch's graph: its vertices (batch indices) and the vertex its cluster is
	// aligned to.
	struct CDenselyConnectedComponentOfGraph
	{
		LObj::CDynamicBitSet<1> Vertices;
		int Centre = -1;
	};

	void Initialize(const IThumbnailImageClassifierTrainingParams* params) override;
	void AddImage(const IImage* image, int classId) override;
	LObj::CPtr<IThumbnailImageClassifierPattern>
	Train(const IThumbnailClassifierCallback* callback) const override;

	// The edge rule: thumbnails that match this well belong in one cluster.
	static bool canMergeThumnailsInOneCluster(double confidence, double correlation, double overlap);

private:
	friend class CThumbnailTrainerTestAccess;
	using CThumbnails = LObj::CArray<LObj::CPtr<const CThumbnailImage>>;
	using CAlignedImageThumbnail = CThumbnailImageProcessor::CAlignedImageThumbnail;
	// shift(i, j): thumbnail i's pixel p + shift matches thumbnail j's pixel p.
	using CShiftTable = LObj::CMap<LObj::CDoubleKey<int, int>, LObj::CPoint>;

	bool initialized = false;
	LObj::CPtr<const IThumbnailImageClassifierTrainingParams> params;
	LObj::CPtr<CThumbnailImageProcessor> processor;
	LObj::CMap<int, CThumbnails> trainingThumbnails;

	void trainOneClassPattern(const CThumbnails& thumbnails,
	                          CThumbnailImageClassifierSingleClassPattern* out) const;
	void findClustersInBatchOfThumbnails(const CThumbnails& batch,
	                                     LObj::CArray<LObj::CArray<CAlignedImageThumbnail>>& clusters) const;
	void findDenselyConnectedComponents(const CUndirectedGraph& graph, const LObj::CArray<int>& component,
	                                    LObj::CArray<CDenselyConnectedComponentOfGraph>& out) const;
	static void makeClusterOfThumbnails(const CThumbnails& batch, const CUndirectedGraph& graph,
	                                    const CShiftTable& shifts,
	                                    const CDenselyConnectedComponentOfGraph& component,
	                                    LObj::CArray<CAlignedImageThumbnail>& cluster);
};

} // namespace Image
