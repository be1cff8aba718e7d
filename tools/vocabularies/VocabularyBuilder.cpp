#include "VocabularyBuilder.h"

#include <TestImages.h>

#include <Image/FeaturesExtractor.h>
#include <Image/GaborFilterBank.h>
#include <Image/GistDescriptor.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace Vocabularies {

namespace {

using CDescriptors = LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>>;

template <class T> LObj::CPtr<T> create(const wchar_t* name)
{
	return LObj::CastOrFail<T>(LObj::DoCreateObject(name));
}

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
	const int batch = threads * 4;
	for (int first = 0; first < count; first += batch) {
		const int last = std::min(count, first + batch);
		std::vector<TResult> results(static_cast<size_t>(last - first));
		std::vector<std::thread> workers;
		for (int t = 0; t < threads; t++) {
			workers.emplace_back([&, t] {
				for (int i = first + t; i < last; i += threads) {
					results[static_cast<size_t>(i - first)] = work(i, t);
				}
			});
		}
		for (std::thread& worker : workers) {
			worker.join();
		}
		for (int i = first; i < last; i++) {
			take(i, results[static_cast<size_t>(i - first)]);
		}
	}
}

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

class CProgressToStandardError : public Image::IVisualWordsGeneratorProgressCallback
{
public:
	void ReportMessage(const LObj::CUnicodeString& message) const override
	{
		std::fprintf(stderr, "%ls", message.c_str());
	}
};

} // namespace

CDescriptorCollection::CDescriptorCollection(const std::filesystem::path& workFolder)
    : blobs(generatorIn(workFolder / "blobs", false)), corners(generatorIn(workFolder / "corners", true)),
      gists(generatorIn(workFolder / "gists", false))
{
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
		    blobCount += described.Blobs.Size();
		    cornerCount += described.Corners.Size();
	    });
}

void CDescriptorCollection::AddGistDescriptors(const CTrainingImages& images, int first, int count,
                                               int threads)
{
	std::vector<CGistExtraction> extraction(static_cast<size_t>(std::max(1, threads)));
	inOrder<LObj::CPtr<const Image::IPointDescriptor>>(
	    count, threads,
	    [&](int index, int thread) {
		    return extraction[static_cast<size_t>(thread)].Describe(images.WholeImage(first + index));
	    },
	    [&](int index, LObj::CPtr<const Image::IPointDescriptor>& gist) {
		    CDescriptors one;
		    one.Add(gist);
		    gists->AddDescriptors(first + index, one);
		    gistCount++;
	    });
}

void CDescriptorCollection::Flush()
{
	blobs->Flush();
	corners->Flush();
	gists->Flush();
}

LObj::CPtr<Image::IDescriptorsClustersPattern> MakeVocabulary(Image::IVisualWordsGenerator& generator,
                                                              int words, int seed,
                                                              const CVocabularyText& text, bool verbose)
{
	const CProgressToStandardError progress;
	generator.SetRandomSeed(seed);
	LObj::CArray<Image::CDescriptorsCluster> clusters;
	generator.GenerateVisualWords(words, false, clusters, verbose ? &progress : nullptr);
	auto vocabulary = create<Image::IDescriptorsClustersPattern>(L"Image.DescriptorsClustersPattern");
	vocabulary->SetClusterCentroids(clusters);
	vocabulary->SetPatternVersion(text.Version.c_str());
	vocabulary->SetDescription(text.Description.c_str());
	vocabulary->SetIdfStopListSize(
	    std::max(1, static_cast<int>(std::lround(StopListShare * clusters.Size()))));
	return vocabulary;
}

void WriteVocabulary(const Image::IDescriptorsClustersPattern& vocabulary, const std::filesystem::path& file)
{
	LObj::CFile output(file.wstring(), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&output, LObj::CArchive::store);
	archive.WriteObject(&vocabulary);
	archive.Close();
}

} // namespace Vocabularies
