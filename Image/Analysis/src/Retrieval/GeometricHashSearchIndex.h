#pragma once
// The geometric-hash search index: the hashes of many images in memory under a 32-bit key, answering
// by votes. A query point votes for a stored image when one of its hashes equals, byte for byte, a hash
// stored for that image; an image's score is the share of query points that voted for it.

#include <Image/GeometricHash.h>
#include <Image/ImageRetrievalIndex.h>
#include <LObj/Map.h>

namespace Image {

class IGeometricHashSearchIndexCallback : public virtual LObj::IObject
{
public:
	virtual void ReportMessage(double percent, const LObj::CUnicodeString& message) const = 0;
	~IGeometricHashSearchIndexCallback() override = default;
};

class IGeometricHashSearchIndex : public virtual LObj::IObject
{
public:
	// Stores the parameter (read by no search) and makes the empty index usable; once only.
	virtual void Initialize(int parameter) = 0;
	// Adds one image under the next internal index; image ids need not be unique here.
	virtual void AddToIndex(const CGeometricHashDescriptor& descriptor, int imageId) = 0;
	virtual bool HasSearchIndex() const = 0;
	// Appends, in insertion order, every image that shares hashes with the query.
	virtual void FindMatchedItems(const CGeometricHashDescriptor& query,
	                              LObj::CArray<CMatchedImage>& result) const = 0;
	// The pairs {image of `other`, image of this index} that share hashes, scored by the share of the
	// other image's points. `other` must be a CGeometricHashSearchIndex.
	virtual LObj::CPtr<IMatchedImagesPairs>
	FindMatchedItems(const IGeometricHashSearchIndex* other,
	                 const IGeometricHashSearchIndexCallback* callback) const = 0;
	~IGeometricHashSearchIndex() override = default;
};

// The key of a hash: the bytes as signed values in a polynomial in 23 modulo 1000000007, with the
// 32-bit wrap of the products and sums that stored key maps depend on.
int CalculateGeometricHashKey(const CGeometricHash& hash);
// Every byte of the stored hash equals the query's at its position (an empty stored hash equals all).
bool CompareGeometricHashes(const CGeometricHash& stored, const CGeometricHash& query);

class CGeometricHashSearchIndex : public IGeometricHashSearchIndex
{
public:
	struct CGeometricHashStorageItem
	{
		int ImageIndex = -1;
		// The position of the point descriptor within its image's descriptor.
		int PointIndex = -1;
		CGeometricHash Hash;
	};

	// The counters of one stored image, one per query point.
	struct CVoteItem
	{
		LObj::CArray<int> Votes;
		int ImageIndex = -1;

		// The query points that voted.
		int calculateScore() const;
	};

	struct CVotesTable
	{
		CVotesTable(int images, int points);

		LObj::CArray<CVoteItem> Items;
	};

	void Initialize(int parameter) override;
	void AddToIndex(const CGeometricHashDescriptor& descriptor, int imageId) override;
	bool HasSearchIndex() const override { return initialized; }
	void FindMatchedItems(const CGeometricHashDescriptor& query,
	                      LObj::CArray<CMatchedImage>& result) const override;
	// Progress: 100 · (other's items done) / (other's items) before each item, with an empty message,
	// then 100 with the number of pairs.
	LObj::CPtr<IMatchedImagesPairs>
	FindMatchedItems(const IGeometricHashSearchIndex* other,
	                 const IGeometricHashSearchIndexCallback* callback) const override;

	int GetNumberOfImages() const { return numberOfImages; }
	// Version 0: initialised, parameter, number of images, points per image, key map, image map, storage
	// items. Reading checks that every position, image index and point index lies in range
	// (ERR_BAD_ARCHIVE otherwise) and changes nothing on failure.
	void Serialize(LObj::CArchive& archive) override;

private:
	bool initialized = false;
	int parameter = 0;
	int numberOfImages = 0;
	LObj::CArray<CGeometricHashStorageItem> items;
	LObj::CArray<int> pointsPerImage;
	// Hash key → storage item positions, several under one key.
	LObj::CMap<int, int> keyMap;
	// Internal index → the caller's image id.
	LObj::CMap<int, int> imageMap;

	// Adds a vote of `point` to every stored image holding a hash equal to `hash`.
	void vote(const CGeometricHash& hash, int point, CVotesTable& votes) const;
	bool isConsistent() const;
};

} // namespace Image
