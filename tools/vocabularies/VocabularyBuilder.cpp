/*
 * Turns training images into visual vocabularies in three stages: describe, collect, cluster.
 * Images are described on several threads, each with its own extractor, while the results are
 * taken one by one in index order on the calling thread, so files, counters and generators need no
 * lock. Blob and corner descriptors go straight into their generators, but GISTs first go to
 * record files on disk, from which a later run resumes, and are then fed to a generator of their
 * own. Once the descriptors are added, a generator is clustered into a pattern, cut to the wanted
 * size and archived to a file.
 */
#include "VocabularyBuilder.h"

#include <TestImages.h>
#include <VisualWordsGenerator.h>

#include <Image/FeaturesExtractor.h>
#include <Image/GaborFilterBank.h>
#include <Image/GistDescriptor.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vocabularies {

namespace {

using CDescriptors = LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>>;

// The name picks the registered object and T the interface it is cast to, so the two must agree at
// each call.
template <class T> LObj::CPtr<T> create(const wchar_t* name)
{
	return LObj::CastOrFail<T>(LObj::DoCreateObject(name));
}

// The binary flag must fit the descriptors added later: the constructor passes false for blobs and
// true for corners.
LObj::CPtr<Image::IVisualWordsGenerator> generatorIn(const std::filesystem::path& folder, bool binary)
{
	std::filesystem::create_directories(folder);
	auto generator = create<Image::IVisualWordsGenerator>(L"Image.VisualWordsGenerator");
	generator->Open(folder.wstring(), binary);
	return generator;
}

// Runs work(index, thread) for index 0 … count − 1 on `threads` threads, in batches, and hands the
// results to take(index) in the indices' order.
template <class TResult>
void inOrder(int count, int threads, const std::function<TResult(int index, int thread)>& work,
             const std::function<void(int index, TResult& result)>& take)
{
	threads = std::max(1, threads);
	// Four items per thread bound how many results wait in memory at once, whatever the count.
	const int batch = threads * 4;
	for (int first = 0; first < count; first += batch) {
		const int last = std::min(count, first + batch);
		std::vector<TResult> results(static_cast<size_t>(last - first));
		std::vector<std::thread> workers;
		for (int t = 0; t < threads; t++) {
			workers.emplace_back([&, t] {
				// Threads take interleaved indices, so no two write the same slot. With 3 threads
				// and count 20 the batches are 0–11 and 12–19, and in the second one thread 1 does
				// 13, 16 and 19.
				for (int i = first + t; i < last; i += threads) {
					results[static_cast<size_t>(i - first)] = work(i, t);
				}
			});
		}
		// All workers must have ended before the results are read. The join also means that a
		// thread number is never in use twice at once, which lets callers keep one extractor per
		// number.
		for (std::thread& worker : workers) {
			worker.join();
		}
		for (int i = first; i < last; i++) {
			take(i, results[static_cast<size_t>(i - first)]);
		}
	}
}

// One image's result on its way from a worker to the calling thread, in two lists because blobs
// and corners go to different generators.
struct CTarfDescriptors
{
	CDescriptors Blobs;
	CDescriptors Corners;
};

// The extractor and its parameters as the TARF index sets them for detectors and descriptors of
// type 0 (SIFT blobs, BRISK corners).
struct CTarfExtraction
{
	LObj::CPtr<Image::ITARFFeaturesExtractor> Extractor =
	    create<Image::ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
	LObj::CPtr<Image::ITARFDetectorParams> Params = [] {
		auto params = create<Image::ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams");
		params->SetFeaturePointCount(3000);
		params->SetNumberOfBlobPoints(1000);
		params->SetNumberOfTopCornerPoints(7);
		params->SetDetectorsAndDescriptorsTypes(static_cast<Image::TTarfDetectorsAndDescriptorsTypes>(0));
		return params;
	}();

	// Features share points, so descriptors are kept once per id within the image. Features with
	// blob 5 and corners 1, 2 and then blob 5 and corners 2, 3 give one blob and three corners.
	// The extractor holds the current image between the calls, so one object must not serve two
	// threads at a time.
	CTarfDescriptors Describe(const cv::Mat& bgr)
	{
		const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(bgr);
		Extractor->SetImage(image.Ptr());
		LObj::CArray<Image::CTARFFeature> features;
		Extractor->DetectFeaturePoints(Params.Ptr(), features);
		CTarfDescriptors described;
		std::set<int> blobIds;
		std::set<int> cornerIds;
		for (const Image::CTARFFeature& feature : features) {
			if (blobIds.insert(feature.BlobId).second) {
				described.Blobs.Add(feature.Blob.Descriptor);
			}
			// Both corners of a feature are checked against the same id set, as a point can be the
			// first corner of one feature and the second of another.
			if (cornerIds.insert(feature.Corner1Id).second) {
				described.Corners.Add(feature.Corner1.Descriptor);
			}
			if (cornerIds.insert(feature.Corner2Id).second) {
				described.Corners.Add(feature.Corner2.Descriptor);
			}
		}
		return described;
	}
};

// The GIST as the GIST index computes it: the gray image scaled into 256 × 256, a bank of eight
// orientations at nine scales over the frequencies 0.05 to 6, block means of a 4 × 4 grid.
struct CGistExtraction
{
	LObj::CPtr<Image::IGistDescriptorCalculator> Calculator =
	    create<Image::IGistDescriptorCalculator>(L"Image.Analysis.GistDescriptorCalculator");
	Image::CGistDescriptorParams Params = [] {
		Image::CGistDescriptorParams params;
		params.ImageSize = LObj::CSize{256, 256};
		params.GridSize = LObj::CSize{4, 4};
		// The filter bank is built once per object and reused for every image that object
		// describes.
		params.FilterBank = create<Image::IGaborFilterBankBuilder>(L"Image.Analysis.GaborFilterBankBuilder")
		                        ->BuildFromFrequencyRange(0.05, 6.0, 9, 8);
		return params;
	}();

	LObj::CPtr<const Image::IPointDescriptor> Describe(const cv::Mat& bgr)
	{
		const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(bgr);
		Calculator->SetImage(image.Ptr());
		return LObj::CPtr<const Image::IPointDescriptor>(Calculator->GetInterfaceDescriptor(Params).Ptr());
	}
};

// A GIST record: the int32 image index, the int32 value count and the float values, in the
// machine's byte order (the records are a cache of one machine's work folder).
constexpr int MaxGistValues = 1 << 16;

// The name holds both numbers, such as "part-0-of-4.gist", so runs split differently append to
// different files.
std::filesystem::path gistPartFile(const std::filesystem::path& folder, int part, int parts)
{
	return folder / ("part-" + std::to_string(part) + "-of-" + std::to_string(parts) + ".gist");
}

// Hands every whole record of the file to take(index, values) and returns the bytes they fill: a
// record that a stopped run left half written ends the file.
std::uintmax_t readGistRecords(const std::filesystem::path& file,
                               const std::function<void(int index, std::vector<float>& values)>& take)
{
	std::ifstream input(file, std::ios::binary);
	if (!input) {
		throw std::runtime_error("cannot read the GIST records " + file.string());
	}
	std::uintmax_t whole = 0;
	// One buffer serves all records and is overwritten by the next, so take must copy the values
	// it wants to keep.
	std::vector<float> values;
	for (;;) {
		int32_t head[2];
		if (!input.read(reinterpret_cast<char*>(head), sizeof(head))) {
			break;
		}
		// A head that was read in full but holds impossible numbers is damage, not a stopped
		// write, and so throws instead of ending the loop.
		if (head[0] < 0 || head[1] < 1 || head[1] > MaxGistValues) {
			throw std::runtime_error("damaged GIST records " + file.string() + " after " +
			                         std::to_string(whole) + " bytes");
		}
		values.resize(static_cast<size_t>(head[1]));
		if (!input.read(reinterpret_cast<char*>(values.data()),
		                static_cast<std::streamsize>(values.size() * sizeof(float)))) {
			break;
		}
		// Counted only once head and values are both read. With 3 values a record fills 8 + 12 =
		// 20 bytes, so a 50-byte file of such records returns 40 and its last 10 bytes are not
		// counted.
		whole += sizeof(head) + values.size() * sizeof(float);
		take(head[0], values);
	}
	return whole;
}

std::vector<std::filesystem::path> gistRecordFiles(const std::filesystem::path& folder)
{
	std::vector<std::filesystem::path> files;
	if (std::filesystem::is_directory(folder)) {
		for (const auto& entry : std::filesystem::directory_iterator(folder)) {
			if (entry.is_regular_file() && entry.path().extension() == ".gist") {
				files.push_back(entry.path());
			}
		}
	}
	// Directory iteration has no fixed order. Sorting makes it repeatable which record wins in
	// ReadGists when two files hold the same image.
	std::sort(files.begin(), files.end());
	return files;
}

class CProgressToStandardError : public Image::IVisualWordsGeneratorProgressCallback
{
public:
	void ReportMessage(const LObj::CUnicodeString& message) const override
	{
		std::fprintf(stderr, "%ls", message.c_str());
	}
};

} // namespace

void CollectGists(const CTrainingImages& images, const std::filesystem::path& folder, int count, int part,
                  int parts, int threads)
{
	LOBJ_CHECK(parts >= 1 && part >= 0 && part < parts && count >= 0);
	std::filesystem::create_directories(folder);
	const std::filesystem::path madeFrom = folder / "images.txt";
	// The first run in a folder writes the description and later runs must match it. Only the
	// first line is read back, so the description has to be a single line.
	if (std::filesystem::exists(madeFrom)) {
		std::ifstream input(madeFrom);
		std::string recorded;
		std::getline(input, recorded);
		if (recorded != images.Description()) {
			throw std::runtime_error("the GIST records of " + folder.string() + " are of other images (" +
			                         recorded + ", not " + images.Description() + ")");
		}
	} else {
		std::ofstream(madeFrom) << images.Description() << '\n';
	}
	std::vector<bool> recorded(static_cast<size_t>(count), false);
	const std::filesystem::path own = gistPartFile(folder, part, parts);
	// Records of all parts count as done, not just this part's own, so work done under another
	// split is not repeated.
	for (const std::filesystem::path& file : gistRecordFiles(folder)) {
		const std::uintmax_t whole = readGistRecords(file, [&](int index, std::vector<float>&) {
			// A run with a larger count may have left records beyond this one's range; they stay
			// in the file but are passed over.
			if (index < count) {
				recorded[static_cast<size_t>(index)] = true;
			}
		});
		// Cuts a half-written record off before appending; otherwise the next record's bytes would
		// be read as the rest of its values. Other parts' files are left alone, since their
		// processes may still be writing to them.
		if (file == own) {
			std::filesystem::resize_file(own, whole);
		}
	}
	std::vector<int> missing;
	// Part 1 of 3 with count 10 looks at images 1, 4 and 7.
	for (int i = part; i < count; i += parts) {
		if (!recorded[static_cast<size_t>(i)]) {
			missing.push_back(i);
		}
	}
	std::ofstream output(own, std::ios::binary | std::ios::app);
	// Sized with the same lower limit of one that inOrder applies, so every thread number it
	// passes has an extractor.
	std::vector<CGistExtraction> extraction(static_cast<size_t>(std::max(1, threads)));
	inOrder<LObj::CPtr<const Image::IPointDescriptor>>(
	    static_cast<int>(missing.size()), threads,
	    [&](int k, int thread) {
		    return extraction[static_cast<size_t>(thread)].Describe(
		        images.WholeImage(missing[static_cast<size_t>(k)]));
	    },
	    [&](int k, LObj::CPtr<const Image::IPointDescriptor>& gist) {
		    const Image::CDescriptorFloats& values = gist->GetDescriptorData();
		    const int32_t head[2] = {missing[static_cast<size_t>(k)], values.Size()};
		    output.write(reinterpret_cast<const char*>(head), sizeof(head));
		    output.write(reinterpret_cast<const char*>(values.GetPtr()),
		                 static_cast<std::streamsize>(values.Size() * sizeof(float)));
		    output.flush();
	    });
	// A failed stream stays failed, so this one check after the loop also catches an error in any
	// earlier write.
	if (!output) {
		throw std::runtime_error("cannot write the GIST records " + own.string());
	}
}

std::vector<std::vector<float>> ReadGists(const std::filesystem::path& folder, int count)
{
	std::vector<std::vector<float>> gists(static_cast<size_t>(count));
	for (const std::filesystem::path& file : gistRecordFiles(folder)) {
		readGistRecords(file, [&](int index, std::vector<float>& values) {
			// The first record of an image wins and later duplicates are ignored. The values are
			// copied because the reader reuses its buffer.
			if (index < count && gists[static_cast<size_t>(index)].empty()) {
				gists[static_cast<size_t>(index)] = values;
			}
		});
	}
	return gists;
}

CDescriptorCollection::CDescriptorCollection(const std::filesystem::path& workFolder)
    : blobs(generatorIn(workFolder / "blobs", false)), corners(generatorIn(workFolder / "corners", true)),
      gists(create<Image::IVisualWordsGenerator>(L"Image.VisualWordsGenerator")),
      gistRecords(workFolder / "gist-records")
{
	// Dumps of an earlier run would add their GISTs twice and seed the words from a part of them.
	const std::filesystem::path gistDumps = workFolder / "gists";
	// Must come before the generator is given the folder. Only the dumps go: the computed GISTs
	// are in the separate records folder, so they need not be computed again.
	std::filesystem::remove_all(gistDumps);
	std::filesystem::create_directories(gistDumps);
	gists->SetDirectory(gistDumps.wstring(), false);
}

void CDescriptorCollection::AddTarfDescriptors(const CTrainingImages& images, int count, int threads)
{
	std::vector<CTarfExtraction> extraction(static_cast<size_t>(std::max(1, threads)));
	inOrder<CTarfDescriptors>(
	    count, threads,
	    [&](int index, int thread) {
		    return extraction[static_cast<size_t>(thread)].Describe(images.FeatureImage(index));
	    },
	    [&](int index, CTarfDescriptors& described) {
		    blobs->AddDescriptors(index, described.Blobs);
		    corners->AddDescriptors(index, described.Corners);
		    // Counts only what this object has added, not descriptors in dumps left by an earlier
		    // run.
		    blobCount += described.Blobs.Size();
		    cornerCount += described.Corners.Size();
	    });
}

void CDescriptorCollection::AddGistDescriptors(const CTrainingImages& images, int count, int seeds,
                                               int threads)
{
	LOBJ_CHECK(seeds >= 1 && seeds <= count);
	// As part 0 of 1 this covers every image and fills whatever gaps separately collected parts
	// have left, which is why the check for an empty GIST below can hold.
	CollectGists(images, gistRecords, count, 0, 1, threads);
	std::vector<std::vector<float>> values = ReadGists(gistRecords, count);
	for (int i = 0; i < count; i++) {
		std::vector<float>& gist = values[static_cast<size_t>(i)];
		LOBJ_CHECK(!gist.empty());
		LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
		descriptor->InitializeAsNonBinary(gist.data(), static_cast<int>(gist.size()));
		// Frees this image's floats at once, which clear() need not do, so memory shrinks as the
		// loop advances. It has to follow the initialization that reads them.
		std::vector<float>().swap(gist);
		CDescriptors one;
		one.Add(LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr()));
		gists->AddDescriptors(i, one);
		gistCount++;
		// With seeds = 200 the flush comes right after image 199, so the first dump holds images
		// 0–199 and the rest go to later ones.
		if (i + 1 == seeds) {
			gists->Flush();
		}
	}
}

void CDescriptorCollection::Flush()
{
	blobs->Flush();
	corners->Flush();
	gists->Flush();
}

// The seed and thread count are set on the generator before it clusters, and the clusters are
// trimmed before the pattern receives them, so centroids and stop list both describe the kept
// words.
LObj::CPtr<Image::IDescriptorsClustersPattern> MakeVocabulary(Image::IVisualWordsGenerator& generator,
                                                              CVocabularySize size, int seed, int threads,
                                                              const CVocabularyText& text, bool verbose)
{
	const CProgressToStandardError progress;
	generator.SetRandomSeed(seed);
	// The program links the generator in; its interface has no thread count.
	auto* linked = dynamic_cast<Image::CVisualWordsGenerator*>(&generator);
	LOBJ_CHECK(linked != nullptr);
	linked->SetThreadCount(std::max(1, threads));
	LObj::CArray<Image::CDescriptorsCluster> clusters;
	generator.GenerateVisualWords(size.Clusters, false, clusters, verbose ? &progress : nullptr);
	// Cuts from the end, keeping the order: 1000 clusters with Kept = 900 lose the last 100. If
	// the generator returned no more than Kept, nothing is removed.
	if (clusters.Size() > size.Kept) {
		clusters.DeleteAt(size.Kept, clusters.Size() - size.Kept);
	}
	auto vocabulary = create<Image::IDescriptorsClustersPattern>(L"Image.DescriptorsClustersPattern");
	vocabulary->SetClusterCentroids(clusters);
	vocabulary->SetPatternVersion(text.Version.c_str());
	vocabulary->SetDescription(text.Description.c_str());
	// Taken from the size after trimming: 900 words give 18, while 20 words give 0.4, which rounds
	// to 0 and is raised to 1.
	vocabulary->SetIdfStopListSize(
	    std::max(1, static_cast<int>(std::lround(StopListShare * clusters.Size()))));
	return vocabulary;
}

void WriteVocabulary(const Image::IDescriptorsClustersPattern& vocabulary, const std::filesystem::path& file)
{
	// The file is declared before the archive that writes to it and so outlives it; closing the
	// archive ends the writing while the file is still open.
	LObj::CFile output(file.wstring(), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&output, LObj::CArchive::store);
	archive.WriteObject(&vocabulary);
	archive.Close();
}

} // namespace Vocabularies
