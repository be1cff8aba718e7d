/*
 * Checks the geometric-hash search index through its public calls: key calculation, hash
 * comparison, voting, progress reports and the stored archive. Small helpers turn byte lists into
 * hashes and descriptors, and flatten results into tuples so that whole answers, order included,
 * are compared in one step. Random images are searched both by the index and by a plain nested
 * loop, and the two must agree, also after a store and load. A second fixture writes the archive
 * by hand, which pins the byte layout and lets single fields be damaged before loading.
 */
#include <ArchiveBytes.h>
#include <GeometricHashSearchIndex.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

// The cast to char matters for bytes from 0x80 up: where char is signed they become negative, and
// the expected keys below count on that, 0x80 entering as -128.
CGeometricHash hashOf(const std::vector<unsigned char>& bytes)
{
	CGeometricHash hash;
	for (const unsigned char byte : bytes) {
		hash.Add(static_cast<char>(byte));
	}
	return hash;
}

// Points given as their hashes.
CGeometricHashDescriptor descriptorOf(const std::vector<std::vector<CGeometricHash>>& points)
{
	CGeometricHashDescriptor descriptor;
	for (const std::vector<CGeometricHash>& hashes : points) {
		// Append hands back the new point inside the descriptor, so the hashes are added in place.
		// An empty inner list still leaves a point behind, which counts in the query size.
		CGeometricHashPointDescriptor& point = descriptor.Append();
		for (const CGeometricHash& hash : hashes) {
			point.Hashes.Add(hash);
		}
	}
	return descriptor;
}

using CMatches = std::vector<std::tuple<int, int, double>>;

// Keeps the order in which the index reports images, so a comparison with the result also tests
// that order. Scores are compared as exact doubles, which works because the expected ones come
// from the same division or are exact fractions such as 0.5.
CMatches matchesOf(const CGeometricHashSearchIndex& index, const CGeometricHashDescriptor& query)
{
	LObj::CArray<CMatchedImage> found;
	index.FindMatchedItems(query, found);
	CMatches result;
	for (const CMatchedImage& match : found) {
		result.emplace_back(match.ImageId, match.MatchedPointsCount, match.Score);
	}
	return result;
}

using CPairs = std::vector<std::tuple<int, int, int, double>>;

// Drains the enumerator up to its end marker; the marker itself is not recorded. The pairs are
// consumed by this, so a second comparison needs a new search.
CPairs pairsOf(IMatchedImagesPairs& pairs)
{
	CPairs result;
	for (CMatchedImages pair = pairs.GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs.GetNextMatchedImagesPair()) {
		result.emplace_back(pair.ImageIdInQuery, pair.ImageIdInIndex, pair.MatchedPointsCount, pair.Score);
	}
	return result;
}

// Random images whose hashes come from a small pool, so that hashes repeat within and across images.
struct CRandomImages
{
	// Forty hashes of two random bytes. Two entries may hold equal bytes, so matches must be
	// decided by the hashes and not by their indices here.
	std::vector<CGeometricHash> Pool;
	std::vector<std::vector<std::vector<int>>> Images; // image → point → pool indices

	// The same seed gives the same images, because the generator's sequence is fixed by the
	// standard and only remainders are taken from it. An image gets 0 to 11 points, so empty
	// images and empty queries can occur, and a point gets 1 to 3 hashes, possibly repeated.
	CRandomImages(unsigned seed, int images)
	{
		std::mt19937 random(seed);
		for (int i = 0; i < 40; i++) {
			Pool.push_back(
			    hashOf({static_cast<unsigned char>(random()), static_cast<unsigned char>(random())}));
		}
		for (int image = 0; image < images; image++) {
			std::vector<std::vector<int>>& points = Images.emplace_back(random() % 12);
			for (std::vector<int>& hashes : points) {
				hashes.resize(1 + random() % 3);
				for (int& hash : hashes) {
					hash = static_cast<int>(random() % Pool.size());
				}
			}
		}
	}

	CGeometricHashDescriptor Descriptor(int image) const
	{
		std::vector<std::vector<CGeometricHash>> points;
		for (const std::vector<int>& hashes : Images[image]) {
			std::vector<CGeometricHash>& point = points.emplace_back();
			for (const int hash : hashes) {
				point.push_back(Pool[hash]);
			}
		}
		return descriptorOf(points);
	}

	// The query points that share a hash with each image, by a plain loop over everything.
	CMatches MatchesByBruteForce(const std::vector<std::vector<int>>& query,
	                             const std::vector<int>& ids) const
	{
		// The query is given as indices into this object's Pool, and ids[i] is the id under which
		// image i was added. Results come in the order of the images, not of the ids.
		CMatches result;
		for (size_t image = 0; image < Images.size(); image++) {
			int voted = 0;
			for (const std::vector<int>& queryHashes : query) {
				bool found = false;
				for (const std::vector<int>& stored : Images[image]) {
					for (const int s : stored) {
						for (const int q : queryHashes) {
							found = found || Pool[s] == Pool[q];
						}
					}
				}
				// A query point gives an image one vote at most, however many of its hashes agree
				// with however many stored points.
				voted += found ? 1 : 0;
			}
			// Images without votes are left out, as the index is expected to do. The score is the
			// share of query points that voted: 2 of 4 points give 0.5.
			if (voted > 0 && !query.empty()) {
				result.emplace_back(ids[image], voted, static_cast<double>(voted) / query.size());
			}
		}
		return result;
	}
};

// The archive of an index, field by field.
struct CArchiveFields
{
	// The defaults describe an index initialised with 17 that holds one image with id 42 and one
	// point with the hash {1, 2}. They must stay in step with the index built in the archive test,
	// which is compared with them byte by byte.
	int Version = 0;
	int Initialized = 1;
	int Parameter = 17;
	int Images = 1;
	std::vector<int32_t> PointsPerImage = {1};
	// Maps a hash key to a position in Items; 47 is the key of {1, 2}.
	std::vector<std::pair<int32_t, int32_t>> KeyMap = {{47, 0}};
	// Maps an image's number inside the index, counted from 0, to the id given by the caller.
	std::vector<std::pair<int32_t, int32_t>> ImageMap = {{0, 42}};
	struct CItem
	{
		int32_t Image = 0;
		int32_t Point = 0;
		std::vector<unsigned char> Hash = {1, 2};
	};
	std::vector<CItem> Items = {CItem()};
	// The marker is -2 because -1 is itself written as a damaged count.
	int32_t ItemsCount = -2; // the true count unless set

	// Version and flag take one byte each, and the other numbers are 32-bit in the host's byte
	// order. Lists are preceded by their length, and so are the bytes of a hash. The default
	// fields give 60 bytes.
	std::vector<unsigned char> Bytes() const
	{
		std::vector<unsigned char> bytes = {static_cast<unsigned char>(Version),
		                                    static_cast<unsigned char>(Initialized)};
		const auto put = [&](int32_t value) {
			unsigned char raw[4];
			std::memcpy(raw, &value, 4);
			bytes.insert(bytes.end(), raw, raw + 4);
		};
		put(Parameter);
		put(Images);
		put(static_cast<int32_t>(PointsPerImage.size()));
		for (const int32_t points : PointsPerImage) {
			put(points);
		}
		for (const auto* map : {&KeyMap, &ImageMap}) {
			put(static_cast<int32_t>(map->size()));
			for (const auto& [key, value] : *map) {
				put(key);
				put(value);
			}
		}
		put(ItemsCount != -2 ? ItemsCount : static_cast<int32_t>(Items.size()));
		for (const CItem& item : Items) {
			put(item.Image);
			put(item.Point);
			put(static_cast<int32_t>(item.Hash.size()));
			bytes.insert(bytes.end(), item.Hash.begin(), item.Hash.end());
		}
		return bytes;
	}
};

} // namespace

TEST(GeometricHashSearchIndexTests, KeysAndHashComparison)
{
	// The expected keys equal the sum of signed byte i times 23 to the power i, reduced into [0,
	// 1000000007). So {1, 2} gives 1 + 2 * 23 = 47, {0xFF, 0xFF} gives -24 and thus 999999983, and
	// eight ones give 3559590240 - 3 * 1000000007 = 559590219.
	const std::pair<std::vector<unsigned char>, int> keys[] = {
	    {{0x80}, 999999879},
	    {{0x1F, 0x00}, 31},
	    {{0xFF, 0xFF}, 999999983},
	    {std::vector<unsigned char>(8, 0x01), 559590219},
	    {{}, 0},
	    {{0x01, 0x02}, 47},
	};
	for (const auto& [bytes, key] : keys) {
		EXPECT_EQ(CalculateGeometricHashKey(hashOf(bytes)), key) << bytes.size();
	}
	// Long hashes wrap the 32-bit products; the key stays in [0, M).
	const int longKey = CalculateGeometricHashKey(hashOf(std::vector<unsigned char>(40, 0x7F)));
	EXPECT_GE(longKey, 0);
	EXPECT_LT(longKey, 1000000007);

	// The comparison is not symmetric: a stored hash equals a query hash that begins with it, so
	// an empty stored hash equals {5}, while a stored {1, 2} does not equal the shorter query {1}.
	const std::tuple<std::vector<unsigned char>, std::vector<unsigned char>, bool> comparisons[] = {
	    {{1, 2}, {1, 2}, true}, {{1, 2}, {1, 3}, false}, {{}, {5}, true},
	    {{1, 2}, {1}, false},   {{1}, {1, 2}, true},
	};
	for (const auto& [stored, query, equal] : comparisons) {
		EXPECT_EQ(CompareGeometricHashes(hashOf(stored), hashOf(query)), equal);
	}
}

TEST(GeometricHashSearchIndexTests, VotesAgainstBruteForce)
{
	const CRandomImages images(5, 30);
	CGeometricHashSearchIndex index;
	index.Initialize(17);
	std::vector<int> ids;
	for (int image = 0; image < 30; image++) {
		// Ids fall from 1000 to 797 as images are added, so insertion order and id order differ
		// and the checks below can tell them apart.
		ids.push_back(1000 - 7 * image);
		index.AddToIndex(images.Descriptor(image), ids.back());
	}
	EXPECT_EQ(index.GetNumberOfImages(), 30);
	CGeometricHashSearchIndex loaded;
	TestSupport::LoadFromBytes(loaded, TestSupport::StoreToBytes(index, L"keys.dat"), L"keys.dat");
	for (int image = 0; image < 30; image++) {
		const CMatches expected = images.MatchesByBruteForce(images.Images[image], ids);
		EXPECT_EQ(matchesOf(index, images.Descriptor(image)), expected) << image;
		EXPECT_EQ(matchesOf(loaded, images.Descriptor(image)), expected) << image;
	}

	// Index against index: every image of the other index as a query, in query then index id order.
	const CRandomImages others(6, 10);
	CGeometricHashSearchIndex other;
	other.Initialize(17);
	CPairs expected;
	for (int image = 0; image < 10; image++) {
		other.AddToIndex(others.Descriptor(image), image);
		// The brute-force loop looks up both sides in one pool, so the other set's 40 hashes are
		// appended to a copy and its query indices moved up by 40: index 3 becomes 43. The stored
		// images keep their indices.
		CRandomImages mixed = images;
		mixed.Pool.insert(mixed.Pool.end(), others.Pool.begin(), others.Pool.end());
		std::vector<std::vector<int>> query = others.Images[image];
		for (std::vector<int>& point : query) {
			for (int& hash : point) {
				hash += static_cast<int>(images.Pool.size());
			}
		}
		CMatches matches = mixed.MatchesByBruteForce(query, ids);
		// A search by descriptor reports images in insertion order, but pairs are expected by
		// ascending index id. Ids are unique, so sorting the tuples sorts by id.
		std::sort(matches.begin(), matches.end());
		for (const auto& [id, points, score] : matches) {
			expected.emplace_back(image, id, points, score);
		}
	}
	EXPECT_EQ(pairsOf(*index.FindMatchedItems(&other, nullptr)), expected);
	EXPECT_EQ(pairsOf(*loaded.FindMatchedItems(&other, nullptr)), expected);
}

TEST(GeometricHashSearchIndexTests, ScoresAndProgress)
{
	const CGeometricHash a = hashOf({1, 2}), b = hashOf({3, 4}), c = hashOf({5, 6});
	CGeometricHashSearchIndex index;
	index.Initialize(17);
	index.AddToIndex(descriptorOf({{a, b}, {c}}), 9);
	index.AddToIndex(descriptorOf({}), 4);
	index.AddToIndex(descriptorOf({{a, b}, {c}}), 3);
	// The first query point matches twice in each image and counts once; the third matches nothing.
	const CGeometricHashDescriptor query = descriptorOf({{a, b}, {c}, {hashOf({7, 7})}, {}});
	// Two of four query points match, giving 0.5; the point without hashes still counts in the
	// four. Image 4 has no points and is not reported.
	EXPECT_EQ(matchesOf(index, query), (CMatches{{9, 2, 0.5}, {3, 2, 0.5}}));
	EXPECT_TRUE(matchesOf(index, descriptorOf({})).empty());

	struct CProgress : IGeometricHashSearchIndexCallback
	{
		// Mutable because the callback method is const yet has to record its calls.
		mutable std::vector<std::pair<double, std::wstring>> Messages;
		void ReportMessage(double percent, const LObj::CUnicodeString& message) const override
		{
			Messages.emplace_back(percent, message);
		}
	};
	const CProgress progress;
	EXPECT_EQ(pairsOf(*index.FindMatchedItems(&index, &progress)),
	          (CPairs{{3, 3, 2, 1.0}, {3, 9, 2, 1.0}, {9, 3, 2, 1.0}, {9, 9, 2, 1.0}}));
	// Before each of the six stored items, then the summary.
	std::vector<std::pair<double, std::wstring>> expected;
	// Two images with three hashes each make six stored items, reported at 0, 16.7, 33.3 percent
	// and so on. The doubles are compared exactly, so the order of multiplication and division
	// matters.
	for (int item = 0; item < 6; item++) {
		expected.emplace_back(100.0 * item / 6, L"");
	}
	expected.emplace_back(
	    100, L"Search in inverse index done. Collecting data for all image pairs, 4 matched paris found\n");
	EXPECT_EQ(progress.Messages, expected);

	ExpectInternalError([&] { index.FindMatchedItems(nullptr, nullptr); }, "other != nullptr");
	ExpectInternalError([&] { index.Initialize(17); }, "!initialized");
	CGeometricHashSearchIndex empty;
	EXPECT_FALSE(empty.HasSearchIndex());
	ExpectInternalError([&] { empty.AddToIndex(query, 1); }, "initialized");
	ExpectInternalError([&] { matchesOf(empty, query); }, "initialized");
}

TEST(GeometricHashSearchIndexTests, ArchiveLayoutAndDamagedArchives)
{
	CGeometricHashSearchIndex index;
	index.Initialize(17);
	index.AddToIndex(descriptorOf({{hashOf({1, 2})}}), 42);
	EXPECT_EQ(TestSupport::StoreToBytes(index, L"keys.dat"), CArchiveFields().Bytes());
	CGeometricHashSearchIndex read;
	TestSupport::LoadFromBytes(read, CArchiveFields().Bytes(), L"keys.dat");
	EXPECT_TRUE(read.HasSearchIndex());
	EXPECT_EQ(matchesOf(read, descriptorOf({{hashOf({1, 2})}})), (CMatches{{42, 1, 1.0}}));

	using CEdit = void (*)(CArchiveFields&);
	// Each edit breaks one field of an otherwise valid archive. The lambdas capture nothing, which
	// lets them convert to plain function pointers.
	const std::pair<const char*, CEdit> damaged[] = {
	    {"position past the items", [](CArchiveFields& f) { f.KeyMap[0].second = 1; }},
	    {"negative position", [](CArchiveFields& f) { f.KeyMap[0].second = -1; }},
	    {"item of an unknown image", [](CArchiveFields& f) { f.Items[0].Image = 1; }},
	    {"item of a negative image", [](CArchiveFields& f) { f.Items[0].Image = -1; }},
	    {"point past its image's points", [](CArchiveFields& f) { f.Items[0].Point = 1; }},
	    {"image map of an unknown image", [](CArchiveFields& f) { f.ImageMap[0].first = 1; }},
	    {"image twice in the image map",
	     [](CArchiveFields& f) {
		     f.ImageMap.push_back({0, 43});
	     }},
	    {"image missing from the image map", [](CArchiveFields& f) { f.ImageMap.clear(); }},
	    {"points of two images for one", [](CArchiveFields& f) { f.PointsPerImage.push_back(0); }},
	    {"negative points count", [](CArchiveFields& f) { f.PointsPerImage[0] = -1; }},
	    {"negative number of images", [](CArchiveFields& f) { f.Images = -1; }},
	    {"negative items count", [](CArchiveFields& f) { f.ItemsCount = -1; }},
	    {"initialised flag not a bool", [](CArchiveFields& f) { f.Initialized = 2; }},
	};
	for (const auto& [name, edit] : damaged) {
		CArchiveFields fields;
		edit(fields);
		try {
			TestSupport::LoadFromBytes(read, fields.Bytes(), L"keys.dat");
			ADD_FAILURE() << name << ": read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << name;
			EXPECT_EQ(error.Param(0), L"keys.dat") << name;
		}
		// The same index object is used for all the loads, so this shows that a refused archive
		// leaves the earlier contents searchable.
		EXPECT_EQ(matchesOf(read, descriptorOf({{hashOf({1, 2})}})), (CMatches{{42, 1, 1.0}})) << name;
	}
	// An unknown version has its own error code, distinct from the one for damaged contents.
	CArchiveFields newer;
	newer.Version = 1;
	try {
		TestSupport::LoadFromBytes(read, newer.Bytes(), L"keys.dat");
		ADD_FAILURE() << "newer version read";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
	}
}
