#pragma once
// The identity-card classifier ("Image.Analysis.IDCardsClassifier"). Every kind is a cluster centre:
// the mean of its samples' embeddings by "ImageIDClassifier.cnnmodel", compared by cosine distance.
// An image is verified geometrically against the samples of its five nearest kinds first; without a
// verified match the nearest kind within the threshold is taken.

#include "IdentityDocumentsTARFClassifier.h"

#include <Image/Cnn/Storage.h>
#include <Image/IdentityDocumentsClassifier.h>

#include <KelpML/Classic/ClusterCenter.h>
#include <KelpML/Classic/FloatVector.h>

namespace Image {

class CIdentityDocumentsClassifier : public IIdentityDocumentsClassifier
{
public:
	static constexpr int topNCandidates = 5;
	static constexpr double DefaultThreshold = 0.002;

	// Loads the network; a missing one fails with the patterns manager's error naming it.
	CIdentityDocumentsClassifier();

	// Version 0: the centres in the cluster-centre encoding of the neural-network library.
	void SerializeCentroids(LObj::CArchive& archive) override;
	void SerializeTARFClassifier(LObj::CArchive& archive) override { verifier.Serialize(archive); }
	void SetThreshold(double value) override { threshold = value; }
	int CreateCluster(const LObj::CArray<CEtalon>& etalons) override;
	int UpdateCluster(const LObj::CArray<CEtalon>& etalons, int clusterId, bool updateCentroid) override;
	CIdentityDocumentsClassificationResult Classify(const IImage* image) override;

	const LObj::CArray<KelpML::CClusterCenter>& Centres() const { return centres; }
	int FeaturesSize() const { return featuresSize; }
	const CIdentityDocumentsTARFClassifier& Verifier() const { return verifier; }

	// The image's embedding: every float of the network's default output.
	void extractFeatures(const IImage* image, KelpML::CFloatVector& features);
	// The kinds nearest first, at most topNCandidates.
	void findNearestCluster(const KelpML::CFloatVector& features, LObj::CArray<int>& candidates) const;

private:
	LObj::CPtr<Cnn::IStorage> network;
	LObj::CArray<KelpML::CClusterCenter> centres;
	int featuresSize = 0;
	double threshold = DefaultThreshold;
	CIdentityDocumentsTARFClassifier verifier;

	void extractFeatures(const LObj::CArray<CEtalon>& etalons, LObj::CArray<KelpML::CFloatVector>& features);
	KelpML::CFloatVector calculateCentroid(const LObj::CArray<KelpML::CFloatVector>& features) const;
	// The first nearest centre; the index is left as it is without centres.
	void findNearestCluster(const KelpML::CFloatVector& features, int& index, double& distance) const;
	double distanceTo(int clusterId, const KelpML::CFloatVector& features) const;
};

} // namespace Image
