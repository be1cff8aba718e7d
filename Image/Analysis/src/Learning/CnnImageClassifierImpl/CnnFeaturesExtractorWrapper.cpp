/*
 * Hands an extractor's features to callers as plain arrays of doubles, for an image alone or for
 * the image with its rotated copies. Both calls end in appendValues, which spreads a sparse vector
 * out to one number per feature index.
 */
#include "CnnFeaturesExtractorWrapper.h"

#include <CnnRotatedImagesFeatures.h>

namespace Image {

CCnnFeaturesExtractorWrapper::CCnnFeaturesExtractorWrapper(const CCnnFeaturesExtractor* extractor)
    : extractor(extractor)
{
	LOBJ_CHECK(extractor != nullptr);
}

int CCnnFeaturesExtractorWrapper::GetNumberOfFeatures() const
{
	return extractor->GetFeatureVectorSize();
}

void CCnnFeaturesExtractorWrapper::GetImageFeatures(const IImage* image, LObj::CArray<double>& features) const
{
	features.DeleteAll();
	appendValues(extractor->ExtractFeatures(image), features);
}

void CCnnFeaturesExtractorWrapper::GetImageWithRotationFeatures(
    const IImage* image, LObj::CArray<LObj::CArray<double>>& features) const
{
	LObj::CArray<KelpML::CSparseFloatVector> vectors;
	vectors.Add(extractor->ExtractFeatures(image));
	CCnnRotatedImagesFeatures().GetRotatedImagesFeatures(image, extractor.Ptr(), vectors);
	// Cleared after the extraction, so the caller's arrays keep their old contents if that throws.
	features.DeleteAll();
	features.SetSize(vectors.Size());
	for (int i = 0; i < vectors.Size(); i++) {
		appendValues(vectors[i], features[i]);
	}
}

void CCnnFeaturesExtractorWrapper::appendValues(const KelpML::CSparseFloatVector& vector,
                                                LObj::CArray<double>& features) const
{
	// The length comes from the extractor and not from the vector, so the array has the size that
	// the classifier and the trainer check for.
	const int size = extractor->GetFeatureVectorSize();
	features.SetBufferSize(features.Size() + size);
	for (int i = 0; i < size; i++) {
		features.Add(vector.GetValue(i));
	}
}

} // namespace Image
