/*
 * Turns triplets of one blob and two corners into integer hash keys and a geometric signature, and
 * gives idf weights and stop-list answers for such keys. Initialize or a loading Serialize sets
 * the vocabularies, from which buildVisualWordsAssigners and then initializeIndicesParams derive
 * the rest. For indexing, GetLshHashKeys takes the words of the three points through caches that
 * hold one image's points, and packs them. For weighting, SetKeyIndex must choose the vocabularies
 * before GetIdfWeight or IsInStopList can unpack and judge a key.
 */
#include "TARFDescriptorsHashKeys.h"

#include "DescriptorsClustersPattern.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace Image {

namespace {

constexpr int currentVersion = 3;
constexpr int oldestVersion = 2;
// Words run from 0 to 1023, and three of them take 30 bits, which fit the 32 bits declared per key
// below.
constexpr int wordBits = 10;
constexpr int wordMask = (1 << wordBits) - 1;
constexpr int bitsPerKey = 32;
// Lengths are divided by, so a corner lying on the blob gets this length instead of zero.
constexpr double minLength = 0.001;

bool isKnownType(long long type)
{
	return type >= TDDT_Sift && type <= TDDT_SurfWithBrisk;
}

double flooredLength(const CFSize& vector)
{
	return std::max(std::hypot(vector.cx, vector.cy), minLength);
}

CFSize vectorBetween(const CFPoint& from, const CFPoint& to)
{
	return CFSize(to.x - from.x, to.y - from.y);
}

LObj::CPtr<const IDescriptorsClustersPattern> builtInVocabulary(TPredefinedDescriptorsVisualWords words)
{
	const LObj::CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(manager != nullptr);
	return manager->GetDescriptorsClustersPattern(words);
}

LObj::CPtr<const IDescriptorsClustersPattern> blobVocabularyOf(TTarfDetectorsAndDescriptorsTypes type)
{
	switch (type) {
	case TDDT_Sift:
	case TDDT_SiftCorners:
		return builtInVocabulary(PDVW_Sift256_1);
	case TDDT_AkazeBinary:
		return builtInVocabulary(PDVW_Akaze256_1);
	case TDDT_AkazeFloat:
		return builtInVocabulary(PDVW_AkazeMsurf256_1);
	case TDDT_SurfWithBrisk:
		return builtInVocabulary(PDVW_Brisk128AtSurf);
	case TDDT_Surf:
	case TDDT_SurfDetector: {
		const auto manager = LObj::CheckedCast<IImageExperimentalPatternsManager>(
		    LObj::DoCreateObject(L"Image.ExperimentalPatternsManager", LObj::GetCurrentModuleHandle()));
		LOBJ_CHECK(manager != nullptr);
		LObj::CPtr<const IDescriptorsClustersPattern> vocabulary = manager->GetVisualWordsPattern(0);
		LOBJ_CHECK(vocabulary != nullptr);
		return vocabulary;
	}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "unknown TARF type");
}

// Compares by position and by version number, not by content: the same vocabularies in another
// order can count as different.
bool haveEqualVersions(const LObj::CArray<LObj::CPtr<const IDescriptorsClustersPattern>>& first,
                       const LObj::CArray<LObj::CPtr<const IDescriptorsClustersPattern>>& second)
{
	if (first.Size() != second.Size()) {
		return false;
	}
	for (int i = 0; i < first.Size(); i++) {
		if (first[i]->GetPatternVersion() != second[i]->GetPatternVersion()) {
			return false;
		}
	}
	return true;
}

} // namespace

void CTARFDescriptorsHashKeys::Initialize(TTarfDetectorsAndDescriptorsTypes newType)
{
	LOBJ_CHECK(isKnownType(newType));
	// Both lists are fetched into locals first, so a vocabulary that can't be had fails the call
	// before any member has changed.
	CVocabularies blobs;
	blobs.Add(blobVocabularyOf(newType));
	CVocabularies corners;
	corners.Add(builtInVocabulary(newType == TDDT_SiftCorners ? PDVW_Sift256AtBrisk : PDVW_Brisk128_1));
	type = newType;
	cornerVocabularies = std::move(corners);
	blobVocabularies = std::move(blobs);
	buildVisualWordsAssigners();
	initializeIndicesParams();
}

void CTARFDescriptorsHashKeys::buildVisualWordsAssigners()
{
	LOBJ_CHECK(!cornerVocabularies.IsEmpty() && !blobVocabularies.IsEmpty());
	const auto build = [](const CVocabularies& vocabularies,
	                      LObj::CPointerArray<CVisualWordsAssigner>& assigners) {
		assigners.DeleteAll();
		for (const auto& vocabulary : vocabularies) {
			// Exact nearest words: no search index.
			assigners.Add(new CVisualWordsAssigner())->Initialize(vocabulary.Ptr(), false);
		}
	};
	build(cornerVocabularies, cornerAssigners);
	build(blobVocabularies, blobAssigners);
	// Cached words are indices into the former vocabularies and would be wrong for the new ones.
	StartNewImageResetCache();
}

void CTARFDescriptorsHashKeys::initializeIndicesParams()
{
	lshParams =
	    new CInvertedLshMatchIndexParams(keysCount(), bitsPerKey, CAuxDataTarfMatcher::GetAuxDataBitsCount());
	auxDataMatcher = new CAuxDataTarfMatcher();
	// These may point to the former vocabularies; null makes currentWordsOf fail its check until
	// SetKeyIndex is called again.
	currentCorner1Vocabulary = nullptr;
	currentCorner2Vocabulary = nullptr;
	currentBlobVocabulary = nullptr;
	isInitialized = true;
}

bool CTARFDescriptorsHashKeys::IsCompatible(const CTARFDescriptorsHashKeys* other) const
{
	LOBJ_CHECK(other != nullptr);
	return type == other->type && haveEqualVersions(cornerVocabularies, other->cornerVocabularies) &&
	       haveEqualVersions(blobVocabularies, other->blobVocabularies);
}

void CTARFDescriptorsHashKeys::StartNewImageResetCache() const
{
	blobWordsCache.DeleteAll();
	cornerWordsCache.DeleteAll();
}

const IInvertedLshMatchIndexParams* CTARFDescriptorsHashKeys::GetLshParams() const
{
	LOBJ_CHECK(isInitialized);
	return lshParams.Ptr();
}

const IAuxDataMatcherForInvertedLshIndex* CTARFDescriptorsHashKeys::GetAuxDataMatcher() const
{
	LOBJ_CHECK(isInitialized);
	return auxDataMatcher.Ptr();
}

// Blob 3 with corners 5 and 7 gives 3 · 1048576 + 5 · 1024 + 7 = 3150855, and unpackWords gets the
// three back by shifting and masking.
long long CTARFDescriptorsHashKeys::packWords(int blob, int corner1, int corner2)
{
	for (const int word : {blob, corner1, corner2}) {
		// As unsigned, a negative word becomes a huge number, so one comparison refuses both -1
		// and 1024; either would spill into the neighbouring fields.
		LOBJ_CHECK(static_cast<unsigned>(word) <= static_cast<unsigned>(wordMask));
	}
	return static_cast<long long>(blob) << (2 * wordBits) | corner1 << wordBits | corner2;
}

void CTARFDescriptorsHashKeys::unpackWords(long long key, int& blob, int& corner1, int& corner2)
{
	blob = static_cast<int>((key >> (2 * wordBits)) & wordMask);
	corner1 = static_cast<int>((key >> wordBits) & wordMask);
	corner2 = static_cast<int>(key & wordMask);
}

// Looks up by point id alone, so an id must mean the same point until StartNewImageResetCache is
// called. Corners and blobs have separate caches, so a corner and a blob may share an id.
const LObj::CArray<int>&
CTARFDescriptorsHashKeys::wordsOf(const CDescribedPoint& point, int pointId,
                                  const LObj::CPointerArray<CVisualWordsAssigner>& assigners,
                                  CWordsCache& cache)
{
	if (const LObj::CArray<int>* cached = cache.Lookup(pointId)) {
		LOBJ_CHECK(cached->Size() == assigners.Size());
		return *cached;
	}
	LObj::CArray<int> words;
	for (int i = 0; i < assigners.Size(); i++) {
		words.Add(assigners[i]->CalculateClusterIndexForDescriptor(point.Descriptor.Ptr()));
	}
	return cache.Set(pointId, std::move(words));
}

CInvertedLshMatchIndexKeys CTARFDescriptorsHashKeys::GetLshHashKeys(const CTARFFeature& feature) const
{
	LOBJ_CHECK(isInitialized);
	const LObj::CArray<int>& corner1Words =
	    wordsOf(feature.Corner1, feature.Corner1Id, cornerAssigners, cornerWordsCache);
	const LObj::CArray<int>& corner2Words =
	    wordsOf(feature.Corner2, feature.Corner2Id, cornerAssigners, cornerWordsCache);
	const LObj::CArray<int>& blobWords = wordsOf(feature.Blob, feature.BlobId, blobAssigners, blobWordsCache);
	CInvertedLshMatchIndexKeys keys;
	keys.Params = lshParams;
	// The nesting fixes each key's position, (corner 1 · Nc + corner 2) · Nb + blob, which
	// getVisualPatternsIndices inverts. With Nc = 2 and Nb = 3, vocabularies 1, 0 and 2 stand at
	// (2 + 0) · 3 + 2 = 8 of the 12 keys. Swapped loops would have keys weighed with the wrong
	// vocabularies.
	for (const int corner1 : corner1Words) {
		for (const int corner2 : corner2Words) {
			for (const int blob : blobWords) {
				keys.Keys.Add(packWords(blob, corner1, corner2));
			}
		}
	}
	return keys;
}

double CTARFDescriptorsHashKeys::getAngleBetweenVectors(const CFSize& a, const CFSize& b)
{
	// Rounding can bring the quotient slightly beyond ±1, where acos gives NaN; the clamp prevents
	// that.
	const double cosine =
	    std::clamp((a.cx * b.cx + a.cy * b.cy) / (flooredLength(a) * flooredLength(b)), -1.0, 1.0);
	const double angle = std::acos(cosine);
	// The sign of the cross product picks the side: from (1, 0) to (0, 1) the angle is π/2, to (0,
	// -1) it is 3π/2. Opposite vectors have a zero product and give 2π - π = π.
	return a.cx * b.cy - a.cy * b.cx > 0 ? angle : 2 * std::numbers::pi - angle;
}

// Each value is a ratio of lengths, a length over the blob scale or an angle between two
// directions of the triplet, so turning or uniformly scaling the whole triplet leaves it about the
// same: corners 30 apart at blob scale 10 give 3, as do corners 60 apart at scale 20.
CTARFGeometricProperties CTARFDescriptorsHashKeys::CalcTARFGeometricProperties(const CTARFFeature& feature)
{
	using namespace Cobalt::GeometryOld;
	const CFPoint& blob = feature.Blob.Point;
	const CFPoint& corner1 = feature.Corner1.Point;
	const CFPoint& corner2 = feature.Corner2.Point;
	const CFSize d1 = vectorBetween(blob, corner1);
	const CFSize d2 = vectorBetween(blob, corner2);
	const CFSize o1(std::cos(feature.Corner1.Angle), std::sin(feature.Corner1.Angle));
	const CFSize o2(std::cos(feature.Corner2.Angle), std::sin(feature.Corner2.Angle));
	CTARFGeometricProperties properties;
	properties.CornersAngle = getAngleBetweenVectors(d1, d2);
	properties.LengthsRatio = flooredLength(d1) / flooredLength(d2);
	properties.CornersDistance = GetDistanceBetweenPoints(corner1, corner2) / feature.BlobScale;
	properties.BlobToCornersMidpoint =
	    GetDistanceBetweenPoints(blob, GetMiddlePoint(corner1, corner2)) / feature.BlobScale;
	properties.Corner1Orientation = getAngleBetweenVectors(d1, o1);
	properties.Corner2Orientation = getAngleBetweenVectors(d2, o2);
	return properties;
}

long long CTARFDescriptorsHashKeys::GetAuxData(const CTARFFeature& feature) const
{
	LOBJ_CHECK(isInitialized);
	return CAuxDataTarfMatcher::GetAuxData(CalcTARFGeometricProperties(feature));
}

void CTARFDescriptorsHashKeys::getVisualPatternsIndices(int keyIndex, int& blob, int& corner1,
                                                        int& corner2) const
{
	const int nc = cornerVocabularies.Size();
	const int nb = blobVocabularies.Size();
	LOBJ_CHECK(keyIndex >= 0 && keyIndex < keysCount());
	corner1 = keyIndex / (nc * nb);
	corner2 = (keyIndex / nb) % nc;
	blob = keyIndex % nb;
}

void CTARFDescriptorsHashKeys::SetKeyIndex(int keyIndex)
{
	LOBJ_CHECK(isInitialized);
	int blob = 0;
	int corner1 = 0;
	int corner2 = 0;
	getVisualPatternsIndices(keyIndex, blob, corner1, corner2);
	// Plain pointers: the vocabulary arrays keep their targets alive, and initializeIndicesParams
	// clears them after the arrays are replaced.
	currentCorner1Vocabulary = cornerVocabularies[corner1].Ptr();
	currentCorner2Vocabulary = cornerVocabularies[corner2].Ptr();
	currentBlobVocabulary = blobVocabularies[blob].Ptr();
}

std::array<CTARFDescriptorsHashKeys::CWordOfVocabulary, 3>
CTARFDescriptorsHashKeys::currentWordsOf(long long key, bool* known) const
{
	LOBJ_CHECK(currentBlobVocabulary != nullptr);
	int blob = 0;
	int corner1 = 0;
	int corner2 = 0;
	unpackWords(key, blob, corner1, corner2);
	const std::array<CWordOfVocabulary, 3> words = {
	    CWordOfVocabulary{currentCorner1Vocabulary, corner1},
	    CWordOfVocabulary{currentCorner2Vocabulary, corner2},
	    CWordOfVocabulary{currentBlobVocabulary, blob},
	};
	// A 10-bit field can hold up to 1023, so with a vocabulary of 256 words a damaged key may
	// carry word 300. A caller that passes known must test it before using the words as indices.
	const bool isKnown = std::all_of(words.begin(), words.end(), [](const CWordOfVocabulary& word) {
		return word.Word < word.Vocabulary->GetClusterCentroids().Size();
	});
	if (known != nullptr) {
		*known = isKnown;
	} else {
		LOBJ_CHECK(isKnown);
	}
	return words;
}

float CTARFDescriptorsHashKeys::GetIdfWeight(long long key) const
{
	double sum = 0;
	for (const CWordOfVocabulary& word : currentWordsOf(key)) {
		sum += word.Vocabulary->GetClusterCentroids()[word.Word].IdfWeight;
	}
	return static_cast<float>(sum / 3);
}

bool CTARFDescriptorsHashKeys::IsInStopList(long long key) const
{
	bool known = false;
	const std::array<CWordOfVocabulary, 3> words = currentWordsOf(key, &known);
	if (!known) {
		return true;
	}
	int stopWords = 0;
	for (const CWordOfVocabulary& word : words) {
		// The stop list is the first words of a vocabulary: at size 10, words 4 and 9 are in it
		// and 200 isn't, so a key of these three is stopped.
		stopWords += word.Word < word.Vocabulary->GetIdfStopListSize() ? 1 : 0;
	}
	return stopWords >= 2;
}

void CTARFDescriptorsHashKeys::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		LOBJ_CHECK(isInitialized);
		archive.WriteSmallValue(currentVersion);
		archive.WriteSmallValue(type);
		archive << int32_t{cornerVocabularies.Size()} << int32_t{blobVocabularies.Size()};
		for (const CVocabularies* list : {&cornerVocabularies, &blobVocabularies}) {
			for (const auto& vocabulary : *list) {
				LOBJ_CHECK(vocabulary != nullptr);
				// Storing only reads the vocabulary.
				const_cast<IDescriptorsClustersPattern&>(*vocabulary).Serialize(archive);
			}
		}
		return;
	}
	const int version = archive.ReadSmallValue();
	if (version > currentVersion || version < oldestVersion) {
		archive.ThrowBadArchiveVersion();
	}
	// Version 2 has no type field; reading one would take bytes that belong to the counts.
	const int loadedType = version >= 3 ? archive.ReadSmallValue() : TDDT_Sift;
	int32_t cornersCount = 0;
	int32_t blobsCount = 0;
	archive >> cornersCount >> blobsCount;
	// keysCount multiplies in int, so the product is tested here in a wider type: 1300 of each
	// would give 2197000000, above INT_MAX.
	if (!isKnownType(loadedType) || cornersCount < 1 || blobsCount < 1 ||
	    static_cast<long long>(cornersCount) * cornersCount * blobsCount > INT_MAX) {
		archive.ThrowBadArchive();
	}
	const auto read = [&archive](int count) {
		CVocabularies vocabularies;
		for (int i = 0; i < count; i++) {
			const LObj::CPtr<CDescriptorsClustersPattern> vocabulary(new CDescriptorsClustersPattern());
			vocabulary->Serialize(archive);
			// Words are 10-bit fields of a key.
			if (vocabulary->GetClusterCentroids().Size() > wordMask + 1) {
				archive.ThrowBadArchive();
			}
			vocabularies.Add(vocabulary);
		}
		return vocabularies;
	};
	CVocabularies corners = read(cornersCount);
	CVocabularies blobs = read(blobsCount);
	// The vocabularies are read to the last one before any member changes, so a truncated archive
	// leaves the old ones in use.
	type = static_cast<TTarfDetectorsAndDescriptorsTypes>(loadedType);
	cornerVocabularies = std::move(corners);
	blobVocabularies = std::move(blobs);
	buildVisualWordsAssigners();
	initializeIndicesParams();
}

} // namespace Image
