/*
 * Keeps the geometric hashes of many images in memory and finds the images sharing hashes with a
 * query by counting votes. AddToIndex gives an image the next internal index and files its hashes
 * as storage items, whose positions keyMap holds under the hash keys. Both searches pass their
 * hashes to vote, which looks up the key, compares the bytes and counts in a CVotesTable; the
 * counters then become scores. Initialize, or reading an initialised index, has to come before
 * adding and searching.
 */
#include "GeometricHashSearchIndex.h"

#include "MatchedImagesPairs.h"

#include <LObj/Archive.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Image {

namespace {

constexpr int32_t KeyModulus = 1000000007;

} // namespace

// Bytes {1, −1} give 1 · 1 = 1, then −1 · 23 + 1 = −22, which is brought into range as 999999985.
// Trailing zero bytes add nothing: {5} and {5, 0} both have the key 5.
int CalculateGeometricHashKey(const CGeometricHash& hash)
{
	int32_t key = 0;
	int32_t power = 1;
	for (const char byte : hash) {
		const int32_t value = static_cast<signed char>(byte);
		// Two's-complement wrap of the product and the sum, written out in unsigned arithmetic.
		const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(power) +
		                                         static_cast<uint32_t>(key));
		// The wrapped sum can be negative and % keeps its sign, so the modulus is added and the
		// result reduced again. The intermediate value stays below 2 · KeyModulus, which fits an
		// int32.
		key = (sum % KeyModulus + KeyModulus) % KeyModulus;
		// The product wraps modulo 2^32 before it is reduced. Widening it to 64 bits would change
		// the keys of longer hashes, and stored key maps would no longer find them.
		power = static_cast<int32_t>((23u * static_cast<uint32_t>(power)) % KeyModulus);
	}
	return key;
}

// Not symmetric: a stored hash that is a prefix of the query passes, a longer one fails. The size
// test also keeps query[i] in range.
bool CompareGeometricHashes(const CGeometricHash& stored, const CGeometricHash& query)
{
	if (stored.Size() > query.Size()) {
		return false;
	}
	for (int i = 0; i < stored.Size(); i++) {
		if (stored[i] != query[i]) {
			return false;
		}
	}
	return true;
}

// Repeated votes of one query point count once: Votes {3, 0, 1} score 2.
int CGeometricHashSearchIndex::CVoteItem::calculateScore() const
{
	int score = 0;
	for (const int votes : Votes) {
		score += votes > 0 ? 1 : 0;
	}
	return score;
}

// Items[i] belongs to internal image i, so vote can index the table by ImageIndex directly.
CGeometricHashSearchIndex::CVotesTable::CVotesTable(int images, int points)
{
	Items.SetBufferSize(images);
	for (int i = 0; i < images; i++) {
		CVoteItem& item = Items.Append();
		item.Votes.Add(0, points);
		item.ImageIndex = i;
	}
}

void CGeometricHashSearchIndex::Initialize(int newParameter)
{
	LOBJ_CHECK(!initialized);
	parameter = newParameter;
	numberOfImages = 0;
	initialized = true;
}

void CGeometricHashSearchIndex::AddToIndex(const CGeometricHashDescriptor& descriptor, int imageId)
{
	LOBJ_CHECK(initialized);
	pointsPerImage.Add(descriptor.Size());
	for (int point = 0; point < descriptor.Size(); point++) {
		for (const CGeometricHash& hash : descriptor[point].Hashes) {
			// items.Size() is the position the item is about to take, so the key has to be added
			// before the item.
			keyMap.Add(CalculateGeometricHashKey(hash), items.Size());
			items.Add(CGeometricHashStorageItem{numberOfImages, point, hash});
		}
	}
	// An image without hashes takes an index too, which keeps pointsPerImage and imageMap in step
	// with numberOfImages.
	imageMap.Add(numberOfImages, imageId);
	numberOfImages++;
}

void CGeometricHashSearchIndex::vote(const CGeometricHash& hash, int point, CVotesTable& votes) const
{
	LObj::CArray<int> positions;
	keyMap.GetAll(CalculateGeometricHashKey(hash), positions);
	for (const int position : positions) {
		const CGeometricHashStorageItem& item = items[position];
		// Different hashes can share a key, so the bytes decide.
		if (CompareGeometricHashes(item.Hash, hash)) {
			votes.Items[item.ImageIndex].Votes[point]++;
		}
	}
}

void CGeometricHashSearchIndex::FindMatchedItems(const CGeometricHashDescriptor& query,
                                                 LObj::CArray<CMatchedImage>& result) const
{
	LOBJ_CHECK(initialized);
	const int points = query.Size();
	// Without points there are no votes, and the score below would divide by zero.
	if (points == 0) {
		return;
	}
	CVotesTable votes(numberOfImages, points);
	for (int point = 0; point < points; point++) {
		for (const CGeometricHash& hash : query[point].Hashes) {
			vote(hash, point, votes);
		}
	}
	for (const CVoteItem& item : votes.Items) {
		const int score = item.calculateScore();
		if (score > 0) {
			// With 3 of 4 query points voting, the score is 3 / 4 = 0.75.
			result.Add(
			    CMatchedImage{imageMap.Get(item.ImageIndex), score, static_cast<double>(score) / points});
		}
	}
}

LObj::CPtr<IMatchedImagesPairs>
CGeometricHashSearchIndex::FindMatchedItems(const IGeometricHashSearchIndex* otherIndex,
                                            const IGeometricHashSearchIndexCallback* callback) const
{
	LOBJ_CHECK(initialized);
	const auto* other = dynamic_cast<const CGeometricHashSearchIndex*>(otherIndex);
	LOBJ_CHECK(other != nullptr);
	// The other index's items by image, so that one image's votes are counted at a time.
	LObj::CArray<LObj::CArray<int>> itemsByImage;
	itemsByImage.SetSize(other->numberOfImages);
	for (int position = 0; position < other->items.Size(); position++) {
		itemsByImage[other->items[position].ImageIndex].Add(position);
	}
	const int total = other->items.Size();
	int done = 0;
	LObj::CArray<CMatchedImages> pairs;
	for (int image = 0; image < other->numberOfImages; image++) {
		const int points = other->pointsPerImage[image];
		// The table is sized by this image's own points, since PointIndex serves as the counter
		// position in vote.
		CVotesTable votes(numberOfImages, points);
		for (const int position : itemsByImage[image]) {
			if (callback != nullptr) {
				callback->ReportMessage(100.0 * done / total, LObj::CUnicodeString());
			}
			done++;
			const CGeometricHashStorageItem& item = other->items[position];
			vote(item.Hash, item.PointIndex, votes);
		}
		if (points == 0) {
			continue;
		}
		const int queryId = other->imageMap.Get(image);
		for (const CVoteItem& item : votes.Items) {
			const int score = item.calculateScore();
			if (score > 0) {
				pairs.Add(CMatchedImages{queryId, imageMap.Get(item.ImageIndex), score,
				                         static_cast<double>(score) / points});
			}
		}
	}
	if (callback != nullptr) {
		callback->ReportMessage(100, L"Search in inverse index done. Collecting data for all image pairs, " +
		                                 std::to_wstring(pairs.Size()) + L" matched paris found\n");
	}
	return LObj::CPtr<IMatchedImagesPairs>(new CSimpleMatchedImagesPairs(pairs));
}

void CGeometricHashSearchIndex::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive.SerializeVersion(0);
		archive << initialized << int32_t{parameter} << int32_t{numberOfImages} << pointsPerImage << keyMap
		        << imageMap;
		archive.WriteCount(items.Size());
		for (const CGeometricHashStorageItem& item : items) {
			archive << int32_t{item.ImageIndex} << int32_t{item.PointIndex} << item.Hash;
		}
		return;
	}
	archive.SerializeVersion(0);
	// Everything is read into a separate object and moved over only after the check, so a bad
	// archive leaves this index as it was.
	CGeometricHashSearchIndex loaded;
	int32_t loadedParameter = 0;
	int32_t loadedImages = 0;
	archive >> loaded.initialized >> loadedParameter >> loadedImages >> loaded.pointsPerImage >>
	    loaded.keyMap >> loaded.imageMap;
	loaded.parameter = loadedParameter;
	loaded.numberOfImages = loadedImages;
	const int count = archive.ReadCount(3 * sizeof(int32_t));
	loaded.items.SetBufferSize(count);
	for (int i = 0; i < count; i++) {
		CGeometricHashStorageItem& item = loaded.items.Append();
		int32_t imageIndex = 0;
		int32_t pointIndex = 0;
		archive >> imageIndex >> pointIndex >> item.Hash;
		item.ImageIndex = imageIndex;
		item.PointIndex = pointIndex;
	}
	if (!loaded.isConsistent()) {
		archive.ThrowBadArchive();
	}
	*this = std::move(loaded);
}

// One points count and one image id per image, every reference within range.
bool CGeometricHashSearchIndex::isConsistent() const
{
	if (numberOfImages < 0 || pointsPerImage.Size() != numberOfImages || imageMap.Size() != numberOfImages) {
		return false;
	}
	for (const int points : pointsPerImage) {
		if (points < 0) {
			return false;
		}
	}
	// The map has numberOfImages entries; with each key in range and present once, every internal
	// index has exactly one id.
	for (const auto& [image, id] : imageMap) {
		if (image < 0 || image >= numberOfImages || imageMap.Count(image) != 1) {
			return false;
		}
	}
	for (const auto& [key, position] : keyMap) {
		if (position < 0 || position >= items.Size()) {
			return false;
		}
	}
	for (const CGeometricHashStorageItem& item : items) {
		// The image index is tested first because the last condition uses it to index
		// pointsPerImage.
		if (item.ImageIndex < 0 || item.ImageIndex >= numberOfImages || item.PointIndex < 0 ||
		    item.PointIndex >= pointsPerImage[item.ImageIndex]) {
			return false;
		}
	}
	return true;
}

} // namespace Image
