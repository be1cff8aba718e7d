/*
 * Scores a black and white page against the thumbnails of each class in a trained pattern.
 * Initialize must come first, as it supplies both the pattern and the processor built from that
 * pattern's own creation parameters. Classify then makes one query thumbnail, adds three rotated
 * ones on request, and takes the best match between any query and any thumbnail of a class as that
 * class's confidence. Classes that round to 0 % are left out and the rest are sorted, best first.
 */
#include "ThumbnailImageClassifier.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CThumbnailImageClassificationParams, L"Image.ThumbnailImageClassificationParams");
LOBJ_REGISTER_CLASS(CThumbnailImageClassifier, L"Image.ThumbnailImageClassifier");

void CThumbnailImageClassificationParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive.WriteSmallValue(alignmentMode);
		if (alignmentMode < TAM_NoAlignment || alignmentMode > TAM_Full) {
			archive.ThrowBadArchive();
		}
		archive << enableRotations;
		return;
	}
	const int mode = archive.ReadSmallValue();
	if (mode < TAM_NoAlignment || mode > TAM_Full) {
		archive.ThrowBadArchive();
	}
	bool rotations = false;
	// Version 0 has no rotation flag, so it loads as false.
	if (version >= 1) {
		archive >> rotations;
	}
	// Assigned only after everything is read and checked, so a load that throws leaves the object
	// unchanged.
	alignmentMode = static_cast<TThumbnailsAlignmentMode>(mode);
	enableRotations = rotations;
}

// Works once per object: a second call fails the check. The processor is made before the pattern
// is set, so a non-null pattern implies a processor.
void CThumbnailImageClassifier::Initialize(const IThumbnailImageClassifierPattern* newPattern)
{
	LOBJ_CHECK(newPattern != nullptr && pattern == nullptr);
	const auto* ownPattern = dynamic_cast<const CThumbnailImageClassifierPattern*>(newPattern);
	LOBJ_CHECK(ownPattern != nullptr);
	processor = new CThumbnailImageProcessor(ownPattern->GetThumbnailsCreateParams());
	pattern = ownPattern;
}

void CThumbnailImageClassifier::Classify(const IImage* image,
                                         const IThumbnailImageClassificationParams* params,
                                         LObj::CArray<CResult>& results,
                                         const IThumbnailClassifierCallback* callback)
{
	LOBJ_CHECK(params != nullptr);
	// Kept in a member because calcOneClassAssignmentConfidence reads it from there.
	alignmentMode = params->GetAlignmentMode();
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	LOBJ_CHECK(pattern != nullptr);

	results.DeleteAll();
	LObj::CArray<LObj::CPtr<const CThumbnailImage>> queries;
	queries.Add(processor->CreateImageThumbnail(image));
	// Only the pattern's thumbnails stay cached between calls, whatever happens in this one.
	struct CQueriesCacheCleaner
	{
		CThumbnailImageProcessor& Processor;
		const LObj::CArray<LObj::CPtr<const CThumbnailImage>>& Queries;
		~CQueriesCacheCleaner()
		{
			for (const LObj::CPtr<const CThumbnailImage>& query : Queries) {
				Processor.ClearCacheForImage(query.Ptr());
			}
		}
	} cleaner{*processor, queries};
	// The cleaner holds the array by reference, so the rotated queries added here are cleared too.
	// They are turned from the first thumbnail, without processing the page again.
	if (params->GetEnable90DegreesRotations()) {
		for (const int angle : {270, 180, 90}) {
			queries.Add(CThumbnailImageProcessor::RotateThumbnail(queries[0].Ptr(), angle));
		}
	}

	const CThumbnailImageClassifierPattern::CClassPatterns& classes = pattern->ResultsByClass();
	const int classCount = classes.Size();
	int reported = 0;
	for (int i = 0; i < classCount; i++) {
		const double confidence = calcOneClassAssignmentConfidence(*classes[i], queries);
		const int progress = CThumbnailImageProcessor::Round((i + 1) * 100.0 / classCount);
		// Reports only a changed percentage: with 400 classes several share one value, which is
		// passed on once.
		if (progress != reported && callback != nullptr) {
			callback->OnProgress(progress);
		}
		reported = progress;
		const int percent = CThumbnailImageProcessor::Round(confidence * 100);
		if (percent != 0) {
			results.Add(CResult(percent, classes[i]->GetClassId()));
		}
	}
	LObj::doQuickSort(results.GetPtr(), results.Size(),
	                  LObj::DescendingByMember<CResult, int, &CResult::Confidence>());
}

double CThumbnailImageClassifier::calcOneClassAssignmentConfidence(
    const CThumbnailImageClassifierSingleClassPattern& classPattern,
    const LObj::CArray<LObj::CPtr<const CThumbnailImage>>& queries)
{
	// Starting from 0 leaves a class without thumbnails at 0, and so out of the results.
	double best = 0;
	for (const LObj::CPtr<const CThumbnailImage>& thumbnail : classPattern.Thumbnails()) {
		for (const LObj::CPtr<const CThumbnailImage>& query : queries) {
			// Outputs that GetMatchConfidence requires; only its return value is used here.
			LObj::CPoint shift;
			double correlation = 0;
			double overlap = 0;
			best = std::max(best, processor->GetMatchConfidence(thumbnail.Ptr(), query.Ptr(), alignmentMode,
			                                                    shift, correlation, overlap));
		}
	}
	return best;
}

} // namespace Image
