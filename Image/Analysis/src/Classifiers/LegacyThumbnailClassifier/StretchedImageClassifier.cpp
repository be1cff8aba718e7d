/*
 * Trains and scores in two phases that share the difference of gray images and the threshold of
 * the thumbnail side. In training, every thumbnail starts as its own cluster, pairs close enough
 * to merge are queued, and merges run across all classes until the total is within the limit or no
 * pair is left. The mean image of each surviving cluster goes into the pattern, in the order of
 * the input classes. Scoring compares a thumbnail with those means and turns the smallest
 * difference into a percentage. Clusters are named by their index, so a merge empties a slot and
 * never moves the others.
 */
#include "StretchedImageClassifier.h"

#include <ImageServicesFacades.h>

#include <Cobalt.PointerPriorityQueue.h>

#include <cstdlib>
#include <cstring>

namespace Image {

namespace {

const IGrayImageReader& grayReader(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

LObj::CSize sizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

} // namespace

// ------------------------------------------------------------------------------------------------

CStretchedImageClassifier::CSimilarImageGroup::CSimilarImageGroup(const IImage* thumbnail)
{
	// With a group size of 1 the sums are the pixels themselves, so the thumbnail can serve as the
	// mean image and is kept without a copy.
	const IGrayImageReader& reader = grayReader(thumbnail);
	width = sizeOf(thumbnail).cx;
	height = sizeOf(thumbnail).cy;
	sums.SetSize(width * height);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader.GetLine(y);
		std::copy(row, row + width, sums.GetPtr() + y * width);
		reader.ReleaseLine(y);
	}
	image = thumbnail;
}

void CStretchedImageClassifier::CSimilarImageGroup::AddGroup(const CSimilarImageGroup& other)
{
	// The kept mean no longer matches once the sums change; CreateImage would otherwise go on
	// returning it.
	image = nullptr;
	LOBJ_CHECK(width == other.width && height == other.height);
	groupSize += other.groupSize;
	// Adding sums and sizes, not averaging two means, keeps the mean exact and weighted: a group
	// of 3 joined with a group of 1 counts 3 to 1.
	for (int i = 0; i < sums.Size(); i++) {
		sums[i] += other.sums[i];
	}
}

// Built on the first request after a merge and then kept, which is why the field is mutable.
LObj::CPtr<const IImage> CStretchedImageClassifier::CSimilarImageGroup::CreateImage() const
{
	if (image != nullptr) {
		return image;
	}
	const LObj::CPtr<IImage> mean = CreateImageServices()->CreateGrayImage(width, height, 0, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(mean->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < height; y++) {
		uint8_t* row = writer->GetLineBuffer(y);
		const int32_t* line = getLine(y);
		for (int x = 0; x < width; x++) {
			row[x] = calculatePoint(line[x]);
		}
		writer->CommitLine(y);
	}
	image = mean.Ptr();
	return image;
}

// Compares rounded means computed on the fly from the sums, without making an image. Two pixels
// summing to 301 give (301 + 1) / 2 = 151, the same value CreateImage would write.
int CStretchedImageClassifier::CSimilarImageGroup::CalculateDifference(const CSimilarImageGroup& other) const
{
	if (width != other.width || height != other.height) {
		return -1;
	}
	int difference = 0;
	for (int i = 0; i < sums.Size(); i++) {
		difference += std::abs(calculatePoint(sums[i]) - other.calculatePoint(other.sums[i]));
	}
	return difference;
}

int CStretchedImageClassifier::CSimilarImageGroup::CalculateDifference(const IImage* first,
                                                                       const IImage* second)
{
	const IGrayImageReader& a = grayReader(first);
	const IGrayImageReader& b = grayReader(second);
	const LObj::CSize size = sizeOf(first);
	if (!(size == sizeOf(second))) {
		return -1;
	}
	int difference = 0;
	for (int y = 0; y < size.cy; y++) {
		const uint8_t* rowA = a.GetLine(y);
		const uint8_t* rowB = b.GetLine(y);
		for (int x = 0; x < size.cx; x++) {
			difference += std::abs(rowA[x] - rowB[x]);
		}
		a.ReleaseLine(y);
		b.ReleaseLine(y);
	}
	return difference;
}

int CStretchedImageClassifier::CSimilarImageGroup::MaxDifferenceToBeSimilar() const
{
	return MaxDifferenceForSide(width, height);
}

// ------------------------------------------------------------------------------------------------

CStretchedImageClassifier::CClustersForClass::CClustersForClass(const LObj::CArray<const IImage*>& thumbnails)
{
	for (const IImage* thumbnail : thumbnails) {
		groups.Add(std::make_unique<CSimilarImageGroup>(thumbnail));
	}
	liveCount = groups.Size();
	// Needs all groups in place, since each pair is looked up by index and checked to be live.
	initRequests();
}

void CStretchedImageClassifier::CClustersForClass::checkLive(int group) const
{
	LOBJ_CHECK(group >= 0 && group < groups.Size() && groups[group] != nullptr);
}

void CStretchedImageClassifier::CClustersForClass::initRequests()
{
	for (int i = 0; i < groups.Size(); i++) {
		for (int j = i + 1; j < groups.Size(); j++) {
			addRequest(i, j);
		}
	}
}

// Queues a pair only when it may merge, so whatever is in the queue is allowed. A side outside the
// table has the threshold −1, which even a distance of 0 exceeds: such thumbnails stay separate
// clusters.
void CStretchedImageClassifier::CClustersForClass::addRequest(int first, int second)
{
	LOBJ_CHECK(first < second);
	checkLive(first);
	checkLive(second);
	const int distance = groups[first]->CalculateDifference(*groups[second]);
	if (distance == -1 || distance > groups[first]->MaxDifferenceToBeSimilar()) {
		return;
	}
	auto request = std::make_unique<CMergeRequest>(CMergeRequest{first, second, distance});
	// The map holds plain pointers while the queue owns the request. They are taken before the
	// move, and an entry must leave the map before its request is destroyed.
	requestsByGroup.Add(first, request.get());
	requestsByGroup.Add(second, request.get());
	requests.Push(std::move(request));
}

void CStretchedImageClassifier::CClustersForClass::addRequests(int group)
{
	checkLive(group);
	for (int k = 0; k < groups.Size(); k++) {
		if (k != group && groups[k] != nullptr) {
			// Keeps the lower index first, as addRequest demands; the lower one is also the slot
			// that survives a merge.
			addRequest(std::min(k, group), std::max(k, group));
		}
	}
}

// The map is cleared by group, not by single request, so the group's list is taken out whole and
// all but this request are put back. Failing to find it means that map and queue have drifted
// apart.
void CStretchedImageClassifier::CClustersForClass::deleteFromMap(int group, const CMergeRequest* request)
{
	LOBJ_CHECK(request->First == group || request->Second == group);
	LObj::CArray<const CMergeRequest*> named;
	requestsByGroup.GetAll(group, named);
	requestsByGroup.Delete(group);
	bool found = false;
	for (const CMergeRequest* other : named) {
		if (other == request && !found) {
			found = true;
		} else {
			requestsByGroup.Add(group, other);
		}
	}
	LOBJ_CHECK(found);
}

// Drops every queued request that names the group, whose distances are about to become outdated.
void CStretchedImageClassifier::CClustersForClass::invalidateRequests(int group)
{
	LObj::CArray<const CMergeRequest*> named;
	requestsByGroup.GetAll(group, named);
	requestsByGroup.Delete(group);
	for (const CMergeRequest* request : named) {
		LOBJ_CHECK(requests.Has(request));
		LOBJ_CHECK(request->First == group || request->Second == group);
		// The partner's entry goes while the queue still holds the request, because deleteFromMap
		// reads its fields.
		deleteFromMap(request->First == group ? request->Second : request->First, request);
		requests.Detach(request);
	}
}

int CStretchedImageClassifier::CClustersForClass::ClosestDistanceBetweenClusters() const
{
	return requests.IsEmpty() ? -1 : requests.Peek()->Distance;
}

// Merges the second group into the first. With groups 0, 1 and 2 and the closest pair (0, 2), the
// requests (0, 1) and (1, 2) are dropped, slot 2 becomes null, and (0, 1) is measured again with
// the new mean of group 0.
bool CStretchedImageClassifier::CClustersForClass::MergeTwoClosestClusters()
{
	if (requests.IsEmpty()) {
		return false;
	}
	const std::unique_ptr<CMergeRequest> closest = requests.Pop();
	const int first = closest->First;
	const int second = closest->Second;
	LOBJ_CHECK(closest->Distance != -1);
	checkLive(first);
	checkLive(second);
	// The popped request has left the queue but is still in the map under both groups. It must go
	// first, since invalidateRequests checks that whatever it finds there is still queued.
	deleteFromMap(first, closest.get());
	deleteFromMap(second, closest.get());
	invalidateRequests(first);
	invalidateRequests(second);
	groups[first]->AddGroup(*groups[second]);
	// The slot is emptied, not removed, so that indices in the remaining requests stay valid. It
	// must be null before addRequests, which would otherwise pair the merged group with its own
	// source.
	groups.SetAt(nullptr, second);
	liveCount--;
	addRequests(first);
	return true;
}

void CStretchedImageClassifier::CClustersForClass::CreateClusterImages(
    LObj::CArray<LObj::CPtr<const IImage>>& images) const
{
	LOBJ_CHECK(images.IsEmpty());
	for (int i = 0; i < groups.Size(); i++) {
		if (groups[i] != nullptr) {
			images.Add(groups[i]->CreateImage());
		}
	}
}

// ------------------------------------------------------------------------------------------------

int CStretchedImageClassifier::CalculateStretchedDimension(int side)
{
	// The bounds are exclusive: a side of 2000 gives 50 and 2001 gives 100.
	if (side > 10000) {
		return 200;
	}
	if (side > 5000) {
		return 150;
	}
	if (side > 2000) {
		return 100;
	}
	return side > 500 ? 50 : -1;
}

int CStretchedImageClassifier::MaxDifferenceForSide(int width, int height)
{
	if (width != height) {
		return -1;
	}
	// Divided by the pixel count, the thresholds allow a mean difference of 32, 20, 16 and 10 gray
	// levels per pixel, so larger thumbnails must match more closely.
	switch (width) {
	case 50:
		return 80000;
	case 100:
		return 200000;
	case 150:
		return 360000;
	case 200:
		return 400000;
	default:
		return -1;
	}
}

LObj::CPtr<CThumbnailImageTrainingResult>
CStretchedImageClassifier::Train(const LObj::CArray<const CTrainingImagesForClass*>& classes) const
{
	const LObj::CPtr<CThumbnailImageTrainingResult> pattern = new CThumbnailImageTrainingResult();
	// No classes give a valid pattern without results. A class without thumbnails still gets its
	// entry, with no cluster images.
	if (classes.IsEmpty()) {
		return pattern;
	}
	LObj::CPointerArray<CClustersForClass> clusters;
	initClusters(classes, clusters);
	compressClustersIfNeeded(clusters);
	LObj::CArray<CEtalon> etalons;
	createEtalons(classes, clusters, etalons);
	for (CEtalon& etalon : etalons) {
		pattern->GetClassResultsRW().Add(std::move(etalon.Result));
	}
	return pattern;
}

void CStretchedImageClassifier::initClusters(const LObj::CArray<const CTrainingImagesForClass*>& classes,
                                             LObj::CPointerArray<CClustersForClass>& clusters) const
{
	LOBJ_CHECK(clusters.IsEmpty());
	for (const CTrainingImagesForClass* trainingClass : classes) {
		LOBJ_CHECK(trainingClass != nullptr);
		LObj::CArray<const IImage*> thumbnails;
		for (const LObj::CPtr<const IImage>& thumbnail : trainingClass->Thumbnails) {
			thumbnails.Add(thumbnail.Ptr());
		}
		clusters.Add(std::make_unique<CClustersForClass>(thumbnails));
	}
}

int CStretchedImageClassifier::calcClusterCount(const LObj::CPointerArray<CClustersForClass>& clusters)
{
	int count = 0;
	for (int i = 0; i < clusters.Size(); i++) {
		count += clusters[i]->ClusterCount();
	}
	return count;
}

void CStretchedImageClassifier::compressClustersIfNeeded(
    LObj::CPointerArray<CClustersForClass>& clusters) const
{
	int total = calcClusterCount(clusters);
	// The limit is for all classes together, not for each: two classes with 9 and 1 clusters total
	// 10 and nothing merges.
	const int limit = MaxClustersPerClass * clusters.Size();
	if (total <= limit) {
		return;
	}
	// The class whose closest pair is closest of all merges next.
	Cobalt::CPointerPriorityQueue<
	    CClassToCompress, LObj::AscendingPtrByMember<CClassToCompress, int32_t,
	                                                 &CClassToCompress::DistanceBetweenClosestClusters>>
	    queue;
	// The queue holds at most one entry per class, that of its closest pair. Merging in one class
	// leaves the others' distances alone, so waiting entries stay correct.
	for (int i = 0; i < clusters.Size(); i++) {
		if (clusters[i]->ClosestDistanceBetweenClusters() != -1) {
			queue.Push(std::make_unique<CClassToCompress>(
			    CClassToCompress{i, clusters[i]->ClosestDistanceBetweenClusters()}));
		}
	}
	while (!queue.IsEmpty()) {
		const std::unique_ptr<CClassToCompress> next = queue.Pop();
		CClustersForClass& merging = *clusters[next->ClassIndex];
		LOBJ_CHECK(merging.MergeTwoClosestClusters());
		// The merged class returns with its new closest distance, or drops out when no pair may
		// merge. If all drop out, the total stays above the limit.
		if (merging.ClosestDistanceBetweenClusters() != -1) {
			queue.Push(std::make_unique<CClassToCompress>(
			    CClassToCompress{next->ClassIndex, merging.ClosestDistanceBetweenClusters()}));
		}
		if (--total <= limit) {
			return;
		}
	}
}

void CStretchedImageClassifier::createEtalons(const LObj::CArray<const CTrainingImagesForClass*>& classes,
                                              const LObj::CPointerArray<CClustersForClass>& clusters,
                                              LObj::CArray<CEtalon>& etalons) const
{
	LOBJ_CHECK(etalons.IsEmpty() && clusters.Size() == classes.Size());
	for (int i = 0; i < classes.Size(); i++) {
		etalons.Add(CEtalon{createTrainingResultForClass(*clusters[i], classes[i]->ClassId), i});
	}
	// The pattern stores no index, so the results must be in the order of the input classes.
	for (int i = 0; i < etalons.Size(); i++) {
		LOBJ_CHECK(etalons[i].ClassIndex == i);
	}
}

std::unique_ptr<CThumbnailImageTrainingResultForClass>
CStretchedImageClassifier::createTrainingResultForClass(const CClustersForClass& clusters, int classId)
{
	LObj::CArray<LObj::CPtr<const IImage>> images;
	clusters.CreateClusterImages(images);
	LObj::CArray<CThumbnailImageTrainingResultForClass::CClusterImage> clusterImages;
	for (const LObj::CPtr<const IImage>& image : images) {
		clusterImages.Add({image});
	}
	return std::make_unique<CThumbnailImageTrainingResultForClass>(classId, std::move(clusterImages));
}

void CStretchedImageClassifier::Classify(const CThumbnailImageTrainingResult* pattern,
                                         const IImage* thumbnail, LObj::CArray<int>& confidences) const
{
	LOBJ_CHECK(pattern != nullptr && thumbnail != nullptr);
	calculateConfidences(thumbnail, pattern->GetClassResults(), confidences);
}

void CStretchedImageClassifier::calculateConfidences(
    const IImage* thumbnail, const CThumbnailImageTrainingResult::CClassResults& classes,
    LObj::CArray<int>& confidences) const
{
	confidences.DeleteAll();
	// One zero per class comes first, so the early returns below still leave an array that matches
	// the pattern by index.
	confidences.Add(0, classes.Size());
	if (thumbnail == nullptr) {
		return;
	}
	const LObj::CSize size = sizeOf(thumbnail);
	// The threshold follows the side of the thumbnail being scored; cluster images of another side
	// are skipped in calculateConfidence.
	const int threshold = MaxDifferenceForSide(size.cx, size.cy);
	if (threshold == -1) {
		return;
	}
	for (int i = 0; i < classes.Size(); i++) {
		confidences[i] = calculateConfidence(thumbnail, *classes[i], threshold);
	}
}

int CStretchedImageClassifier::calculateConfidence(const IImage* thumbnail,
                                                   const CThumbnailImageTrainingResultForClass& result,
                                                   int threshold)
{
	int nearest = -1;
	for (const CThumbnailImageTrainingResultForClass::CClusterImage& cluster : result.GetClusterImages()) {
		const int difference = CSimilarImageGroup::CalculateDifference(cluster.Image.Ptr(), thumbnail);
		if (difference != -1 && (nearest == -1 || difference < nearest)) {
			nearest = difference;
		}
	}
	// Also covers a class with no cluster image of this size. Past this point the nearest
	// difference is at most the threshold, which keeps the result within 0 … 100 and the product
	// below within int.
	if (nearest == -1 || nearest > threshold) {
		return 0;
	}
	// Half the threshold is added to round the division. For side 50, a difference of 20000 gives
	// (2000000 + 40000) / 80000 = 25, so 75; a difference equal to the threshold gives 0.
	const int confidence = 100 - (100 * nearest + threshold / 2) / threshold;
	LOBJ_CHECK(confidence >= 0 && confidence <= 100);
	return confidence;
}

} // namespace Image
