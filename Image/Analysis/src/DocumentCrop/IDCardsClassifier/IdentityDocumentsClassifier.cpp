/*
 * Groups identity-document images into kinds by network embedding and tells which kind a new image
 * belongs to. A kind's id is its index in the list of centres, and the verifier files its samples
 * under the same number, so centres must keep their order and both archives must be restored as a
 * pair. Learning turns samples into embeddings, averages them and either joins a near centre or
 * appends a new one. Classification ranks centres by distance, lets the verifier decide among the
 * closest, and falls back to distance alone.
 */
#include "IdentityDocumentsClassifier.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <Image.Services.Cnn.KeyValueMetaparams.h>

#include <Cobalt.ArrayExt.h>

#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <limits>

namespace Image {

namespace {

const wchar_t* const NetworkName = L"ImageIDClassifier.cnnmodel";
const wchar_t* const FeaturesSizeKey = L"IDCardsClassifierFeaturesSize";

// The fewest bytes a stored centre takes: two empty vectors, the norm and the weight.
constexpr int MinStoredCentreSize = 2 + 2 * static_cast<int>(sizeof(double));

} // namespace

CIdentityDocumentsClassifier::CIdentityDocumentsClassifier()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	network = patterns->LoadMutableExportedCnn(NetworkName);
	LOBJ_CHECK(network != nullptr);
	const auto* metaparams = dynamic_cast<const Cnn::IKeyValueMetaparams*>(network->GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	// The embedding length comes from the model itself; stored centres, network output and
	// averaged vectors are all checked against it.
	featuresSize = metaparams->Get<int>(FeaturesSizeKey);
	if (featuresSize <= 0) {
		LObj::GenerateCheck(LObj::ERR_INVALID_STRING_VALUE, metaparams->GetValue(FeaturesSizeKey),
		                    LObj::CUnicodeString(L"a positive ") + FeaturesSizeKey);
	}
}

void CIdentityDocumentsClassifier::SerializeCentroids(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(centres.Size());
		for (const KelpML::CClusterCenter& centre : centres) {
			archive << centre;
		}
		return;
	}
	const int count = archive.ReadCount(MinStoredCentreSize);
	// Centres are read into a local array and moved over only at the end, so an archive that fails
	// midway leaves the current ones untouched.
	LObj::CArray<KelpML::CClusterCenter> loaded;
	for (int i = 0; i < count; i++) {
		KelpML::CClusterCenter centre;
		archive >> centre;
		if (centre.Mean.Size() != featuresSize || centre.Disp.Size() != featuresSize) {
			archive.ThrowBadArchive();
		}
		loaded.Add(std::move(centre));
	}
	centres = std::move(loaded);
}

int CIdentityDocumentsClassifier::CreateCluster(const LObj::CArray<CEtalon>& etalons)
{
	LOBJ_CHECK(!etalons.IsEmpty());
	LObj::CArray<KelpML::CFloatVector> features;
	extractFeatures(etalons, features);
	const KelpML::CFloatVector mean = calculateCentroid(features);
	int nearest = -1;
	double distance = std::numeric_limits<double>::max();
	findNearestCluster(mean, nearest, distance);
	// Without centres nearest stays -1 and the id is 0. With 4 centres and a threshold of 0.002, a
	// distance of 0.0015 joins the nearest kind, while 0.003 gives id 4, the index the new centre
	// takes when appended below.
	const int clusterId = nearest >= 0 && distance <= threshold ? nearest : centres.Size();
	verifier.AddEtalon(etalons, clusterId);
	if (clusterId < centres.Size()) {
		// The old centre counts as one more vector however many samples formed it: with 3 new
		// samples it keeps a weight of 1/4, so recent samples pull the centre strongly.
		features.Add(centres[clusterId].Mean);
		centres[clusterId] = KelpML::CClusterCenter(calculateCentroid(features));
	} else {
		centres.Add(KelpML::CClusterCenter(mean));
	}
	return clusterId;
}

int CIdentityDocumentsClassifier::UpdateCluster(const LObj::CArray<CEtalon>& etalons, int clusterId,
                                                bool updateCentroid)
{
	LOBJ_CHECK(clusterId >= 0 && clusterId < centres.Size() && !etalons.IsEmpty());
	// Without the centroid update the network is not run; the samples only reach the verifier.
	if (updateCentroid) {
		LObj::CArray<KelpML::CFloatVector> features;
		extractFeatures(etalons, features);
		features.Add(centres[clusterId].Mean);
		centres[clusterId] = KelpML::CClusterCenter(calculateCentroid(features));
	}
	return verifier.AddEtalon(etalons, clusterId);
}

CIdentityDocumentsClassificationResult CIdentityDocumentsClassifier::Classify(const IImage* image)
{
	KelpML::CFloatVector features;
	extractFeatures(image, features);
	LObj::CArray<int> nearest;
	findNearestCluster(features, nearest);
	// A kind learnt from samples none of which was marked has nothing to verify against.
	LObj::CArray<int> candidates;
	// Filtering comes after the cut to the nearest few, so fewer candidates may remain and no
	// farther kind moves up. The nearest-first order is kept.
	for (const int clusterId : nearest) {
		if (verifier.HasSamples(clusterId)) {
			candidates.Add(clusterId);
		}
	}
	CIdentityDocumentsClassificationResult result = verifier.MatchImage(image, candidates);
	if (result.IsVerified) {
		return result;
	}
	// Clears whatever the unverified match filled in. The fallback then searches all centres,
	// including kinds the verifier holds no samples for.
	result = {};
	int index = -1;
	double distance = std::numeric_limits<double>::max();
	findNearestCluster(features, index, distance);
	if (index >= 0 && distance <= threshold) {
		result.ClusterId = index;
	}
	return result;
}

void CIdentityDocumentsClassifier::extractFeatures(const IImage* image, KelpML::CFloatVector& features)
{
	LOBJ_CHECK(image != nullptr && network != nullptr);
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// The copy below fills a buffer of exactly featuresSize floats, so the output size must be
	// checked first.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == featuresSize);
	features = KelpML::CFloatVector(featuresSize);
	output->CopyTo(features.GetPtr());
}

void CIdentityDocumentsClassifier::extractFeatures(const LObj::CArray<CEtalon>& etalons,
                                                   LObj::CArray<KelpML::CFloatVector>& features)
{
	features.DeleteAll();
	for (const CEtalon& etalon : etalons) {
		LOBJ_CHECK(etalon.Image != nullptr);
		KelpML::CFloatVector embedding;
		extractFeatures(etalon.Image.Ptr(), embedding);
		features.Add(std::move(embedding));
	}
}

KelpML::CFloatVector
CIdentityDocumentsClassifier::calculateCentroid(const LObj::CArray<KelpML::CFloatVector>& features) const
{
	LOBJ_CHECK(!features.IsEmpty());
	// Sums are kept in double and narrowed to float only after scaling, which limits rounding
	// error over many samples.
	LObj::CArray<double> sum;
	sum.SetSize(featuresSize);
	for (double& value : sum) {
		value = 0;
	}
	for (const KelpML::CFloatVector& vector : features) {
		LOBJ_CHECK(vector.Size() == featuresSize);
		for (int i = 0; i < featuresSize; i++) {
			sum[i] += vector[i];
		}
	}
	const double scale = 1.0 / features.Size();
	KelpML::CFloatVector mean(featuresSize);
	for (int i = 0; i < featuresSize; i++) {
		mean[i] = static_cast<float>(sum[i] * scale);
	}
	return mean;
}

void CIdentityDocumentsClassifier::findNearestCluster(const KelpML::CFloatVector& features, int& index,
                                                      double& distance) const
{
	distance = std::numeric_limits<double>::max();
	for (int i = 0; i < centres.Size(); i++) {
		const double d = distanceTo(i, features);
		// The strict comparison lets the lowest index win a tie.
		if (d < distance) {
			index = i;
			distance = d;
		}
	}
}

void CIdentityDocumentsClassifier::findNearestCluster(const KelpML::CFloatVector& features,
                                                      LObj::CArray<int>& candidates) const
{
	LObj::CArray<double> distances;
	for (int i = 0; i < centres.Size(); i++) {
		distances.Add(distanceTo(i, features));
	}
	// Yields indices, not distances: 0.3, 0.1, 0.2 gives 1, 2, 0, which are directly usable as
	// cluster ids.
	Cobalt::GetSortingPermutation(distances, LObj::Ascending<double>(), candidates);
	if (candidates.Size() > topNCandidates) {
		candidates.SetSize(topNCandidates);
	}
}

double CIdentityDocumentsClassifier::distanceTo(int clusterId, const KelpML::CFloatVector& features) const
{
	return KelpML::CalcDistance(centres[clusterId], features, KelpML::DF_Cosine);
}

LOBJ_REGISTER_CLASS(CIdentityDocumentsClassifier, L"Image.Analysis.IDCardsClassifier");

} // namespace Image
