#pragma once
// The LSH keys, idf weights, stop list and geometric signature of TARF triplets. Each point of a
// triplet becomes its visual word (the index of its nearest centroid) in a vocabulary chosen by the
// TARF type, and the three 10-bit words make one key: blob << 20 | corner 1 << 10 | corner 2. With Nc
// corner and Nb blob vocabularies a triplet has Nc × Nc × Nb keys; key k belongs to corner-1
// vocabulary k / (Nc × Nb), corner-2 vocabulary (k / Nb) mod Nc and blob vocabulary k mod Nb.
//
// "tarfHashKeys.dat": small value version (3); small value type (absent in version 2: type 0);
// int32 Nc; int32 Nb; the Nc corner vocabularies, then the Nb blob vocabularies, each in its own
// archive form.
//
// The word caches and the current key index make one object serve one caller at a time.

#include "AuxDataTarfMatcher.h"
#include "InvertedLshMatchIndexParams.h"
#include "VisualWordsAssigner.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/FeaturePoint.h>
#include <Image/FeaturesExtractor.h>
#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Values.h>

#include <array>

namespace Image {

// The engine's manager of experimental patterns ("Image.ExperimentalPatternsManager"), the source
// of the blob vocabulary of the SURF types; this platform registers none.
class IImageExperimentalPatternsManager : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<const IDescriptorsClustersPattern> GetVisualWordsPattern(int pattern) const = 0;
	~IImageExperimentalPatternsManager() override = default;
};

class CTARFDescriptorsHashKeys : public IIdfCalculatorForInvertedLshIndex
{
public:
	// Takes the type's vocabularies from the patterns manager (corners: "clusters.sift.256.atbrisk.icp"
	// for type 5, else "clusters.brisk.128.1.icp"; blobs: SIFT 256 for types 0 and 5, AKAZE 256 for 1,
	// AKAZE-MSURF 256 for 2, BRISK 128 at SURF for 6, the experimental manager's for 3 and 4). A type
	// outside 0 … 6 is the internal error.
	void Initialize(TTarfDetectorsAndDescriptorsTypes type);
	bool IsInitialized() const { return isInitialized; }
	TTarfDetectorsAndDescriptorsTypes GetType() const { return type; }

	// Of equal type, with vocabularies of pairwise equal pattern versions.
	bool IsCompatible(const CTARFDescriptorsHashKeys* other) const;

	// The word caches are keyed by the point ids of one image: emptied before each image.
	void StartNewImageResetCache() const;
	const IInvertedLshMatchIndexParams* GetLshParams() const;
	CInvertedLshMatchIndexKeys GetLshHashKeys(const CTARFFeature& feature) const;
	long long GetAuxData(const CTARFFeature& feature) const;
	const IAuxDataMatcherForInvertedLshIndex* GetAuxDataMatcher() const;
	static CTARFGeometricProperties CalcTARFGeometricProperties(const CTARFFeature& feature);

	void SetKeyIndex(int keyIndex) override;
	// The mean idf weight of the key's three words.
	float GetIdfWeight(long long key) const override;
	// At least two of the three words in their vocabularies' stop lists. A key with a word beyond its
	// vocabulary, which no feature makes (a damaged kept database holds such keys), is skipped too.
	bool IsInStopList(long long key) const override;
	using IIdfCalculatorForInvertedLshIndex::IsInStopList;

	// Loading refuses versions other than 2 and 3 (ERR_BAD_ARCHIVE_VERSION), and a type outside
	// 0 … 6, a vocabulary count below 1 or a vocabulary of more than 1024 words (ERR_BAD_ARCHIVE); on
	// any failure the object is left as it was.
	void Serialize(LObj::CArchive& archive) override;

private:
	using CVocabularies = LObj::CArray<LObj::CPtr<const IDescriptorsClustersPattern>>;
	using CWordsCache = LObj::CMap<int, LObj::CArray<int>>;

	bool isInitialized = false;
	TTarfDetectorsAndDescriptorsTypes type = TDDT_Sift;
	CVocabularies cornerVocabularies;
	CVocabularies blobVocabularies;
	LObj::CPointerArray<CVisualWordsAssigner> cornerAssigners;
	LObj::CPointerArray<CVisualWordsAssigner> blobAssigners;
	mutable CWordsCache blobWordsCache;
	mutable CWordsCache cornerWordsCache;
	LObj::CPtr<CInvertedLshMatchIndexParams> lshParams;
	LObj::CPtr<CAuxDataTarfMatcher> auxDataMatcher;
	const IDescriptorsClustersPattern* currentCorner1Vocabulary = nullptr;
	const IDescriptorsClustersPattern* currentCorner2Vocabulary = nullptr;
	const IDescriptorsClustersPattern* currentBlobVocabulary = nullptr;

	struct CWordOfVocabulary
	{
		const IDescriptorsClustersPattern* Vocabulary;
		int Word;
	};

	static long long packWords(int blob, int corner1, int corner2);
	static void unpackWords(long long key, int& blob, int& corner1, int& corner2);
	// The corner-1, corner-2 and blob words of the key in the current vocabularies; unless the key is
	// `known`, a word at or above its vocabulary's size is the internal error.
	std::array<CWordOfVocabulary, 3> currentWordsOf(long long key, bool* known = nullptr) const;
	void getVisualPatternsIndices(int keyIndex, int& blob, int& corner1, int& corner2) const;
	// From a to b, counterclockwise, in (0, 2π]: vectors of one direction give 2π.
	static double getAngleBetweenVectors(const CFSize& a, const CFSize& b);
	// Builds the assigners, the LSH parameters and the matcher over the vocabularies.
	void buildVisualWordsAssigners();
	void initializeIndicesParams();
	// The point's words, one per assigner, assigned once per image and point id.
	static const LObj::CArray<int>& wordsOf(const CDescribedPoint& point, int pointId,
	                                        const LObj::CPointerArray<CVisualWordsAssigner>& assigners,
	                                        CWordsCache& cache);
	int keysCount() const
	{
		return cornerVocabularies.Size() * cornerVocabularies.Size() * blobVocabularies.Size();
	}
};

} // namespace Image
