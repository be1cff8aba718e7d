#pragma once
// The legacy family's clustering and scoring of stretched page thumbnails. Per class, groups of
// thumbnails merge by the smallest sum of absolute differences of their mean images, the closest
// pair of all classes first, while the pair lies within the threshold of its thumbnail side and the
// classes hold more than five clusters each; a thumbnail scores 0 … 100 by its distance to a class's
// nearest cluster image. Stateless: made for each call.

#include "LegacyThumbnailImageClassifierPattern.h"

#include <Cobalt.DeletionPriorityQueue.h>

#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Sort.h>

#include <cstdint>
#include <memory>

namespace Image {

// The thumbnails of one training class.
struct CTrainingImagesForClass
{
	LObj::CArray<LObj::CPtr<const IImage>> Thumbnails;
	int32_t ClassId = -1;
};

class CStretchedImageClassifier
{
public:
	// One cluster while training: the pixel sums of the thumbnails merged into it.
	class CSimilarImageGroup
	{
	public:
		// From one gray thumbnail.
		explicit CSimilarImageGroup(const IImage* thumbnail);

		int GetWidth() const { return width; }
		int GetHeight() const { return height; }
		int GetGroupSize() const { return groupSize; }
		void AddGroup(const CSimilarImageGroup& other);
		// The rounded mean image.
		LObj::CPtr<const IImage> CreateImage() const;
		// The image difference of the mean images; −1 when the sizes differ.
		int CalculateDifference(const CSimilarImageGroup& other) const;
		// The sum of absolute differences of two gray images; −1 when the sizes differ.
		static int CalculateDifference(const IImage* first, const IImage* second);
		// The threshold of the group's side; −1 for a size outside the table.
		int MaxDifferenceToBeSimilar() const;

	private:
		int32_t width = 0;
		int32_t height = 0;
		int32_t groupSize = 1;
		LObj::CArray<int32_t> sums;
		mutable LObj::CPtr<const IImage> image;

		const int32_t* getLine(int y) const { return sums.GetPtr() + y * width; }
		uint8_t calculatePoint(int sum) const
		{
			return static_cast<uint8_t>((sum + groupSize / 2) / groupSize);
		}
	};

	// The clusters of one class and the requests to merge two of them, closest first.
	class CClustersForClass
	{
	public:
		struct CMergeRequest
		{
			int32_t First = 0;
			int32_t Second = 0;
			int32_t Distance = 0;
		};

		explicit CClustersForClass(const LObj::CArray<const IImage*>& thumbnails);

		int ClusterCount() const { return liveCount; }
		// The distance of the closest pair that may merge; −1 when none may.
		int ClosestDistanceBetweenClusters() const;
		bool MergeTwoClosestClusters();
		void CreateClusterImages(LObj::CArray<LObj::CPtr<const IImage>>& images) const;

	private:
		using CQueue = Cobalt::CDeletionPriorityQueue<
		    CMergeRequest, LObj::AscendingPtrByMember<CMergeRequest, int32_t, &CMergeRequest::Distance>>;

		LObj::CPointerArray<CSimilarImageGroup> groups;
		int liveCount = 0;
		CQueue requests;
		// Every queued request under both of its groups.
		LObj::CMap<int, const CMergeRequest*> requestsByGroup;

		void initRequests();
		void addRequest(int first, int second);
		void addRequests(int group);
		void deleteFromMap(int group, const CMergeRequest* request);
		void invalidateRequests(int group);
		void checkLive(int group) const;
	};

	struct CClassToCompress
	{
		int32_t ClassIndex = 0;
		int32_t DistanceBetweenClosestClusters = 0;
	};

	struct CEtalon
	{
		std::unique_ptr<CThumbnailImageTrainingResultForClass> Result;
		int32_t ClassIndex = 0;
	};

	// 200, 150, 100 or 50 by the side of the squared page; −1 for 500 or less.
	static int CalculateStretchedDimension(int side);
	// The threshold of a square thumbnail side; −1 for another size.
	static int MaxDifferenceForSide(int width, int height);

	LObj::CPtr<CThumbnailImageTrainingResult>
	Train(const LObj::CArray<const CTrainingImagesForClass*>& classes) const;
	// One confidence (0 … 100) per class of the pattern, in its order.
	void Classify(const CThumbnailImageTrainingResult* pattern, const IImage* thumbnail,
	              LObj::CArray<int>& confidences) const;

private:
	static constexpr int MaxClustersPerClass = 5;

	void initClusters(const LObj::CArray<const CTrainingImagesForClass*>& classes,
	                  LObj::CPointerArray<CClustersForClass>& clusters) const;
	void compressClustersIfNeeded(LObj::CPointerArray<CClustersForClass>& clusters) const;
	static int calcClusterCount(const LObj::CPointerArray<CClustersForClass>& clusters);
	void createEtalons(const LObj::CArray<const CTrainingImagesForClass*>& classes,
	                   const LObj::CPointerArray<CClustersForClass>& clusters,
	                   LObj::CArray<CEtalon>& etalons) const;
	static std::unique_ptr<CThumbnailImageTrainingResultForClass>
	createTrainingResultForClass(const CClustersForClass& clusters, int classId);
	void calculateConfidences(const IImage* thumbnail,
	                          const CThumbnailImageTrainingResult::CClassResults& classes,
	                          LObj::CArray<int>& confidences) const;
	static int calculateConfidence(const IImage* thumbnail,
	                               const CThumbnailImageTrainingResultForClass& result, int threshold);
};

} // namespace Image
