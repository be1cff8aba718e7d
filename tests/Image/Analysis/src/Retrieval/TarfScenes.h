#pragma once
// What the TARF index tests and benchmarks share: distinct rendered pages and photo-like scenes,
// copies of them under a known similarity (rotated, scaled and cropped), and the two small visual
// vocabularies of TARF type 0 ("clusters.sift.256.1.icp" for blobs, "clusters.brisk.128.1.icp" for
// corners) made from the triplets of training scenes and written into a patterns folder.

#include "MatcherScenes.h"

#include <DescriptorsClustersPattern.h>
#include <RobustTransformationEstimation.PlanarModel.h>
#include <VisualWordsAssigner.h>

#include <TestFolder.h>
#include <TestImages.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace RetrievalTests {

// A page of text lines of random letters in several typefaces, boxes and stains over a paper
// texture.
inline cv::Mat RenderedPage(int width, int height, uint64_t seed)
{
	cv::Mat page;
	cv::GaussianBlur(TestImages::Noise(width, height, seed, 150, 255), page, cv::Size(0, 0), 4);
	cv::normalize(page, page, 185, 250, cv::NORM_MINMAX);
	cv::RNG random(seed);
	static const int fonts[] = {cv::FONT_HERSHEY_SIMPLEX,        cv::FONT_HERSHEY_DUPLEX,
	                            cv::FONT_HERSHEY_COMPLEX,        cv::FONT_HERSHEY_TRIPLEX,
	                            cv::FONT_HERSHEY_SCRIPT_SIMPLEX, cv::FONT_HERSHEY_PLAIN};
	for (int i = 0; i < 6; i++) {
		cv::circle(page, cv::Point(random.uniform(0, width), random.uniform(0, height)),
		           random.uniform(10, 50), cv::Scalar(random.uniform(150, 230)), cv::FILLED, cv::LINE_AA);
	}
	for (int y = 30; y < height - 10; y += random.uniform(24, 44)) {
		if (random.uniform(0, 8) == 0) {
			const cv::Rect box(random.uniform(10, width / 2), y - 18, random.uniform(40, width / 2), 30);
			cv::rectangle(page, box, cv::Scalar(random.uniform(0, 120)), random.uniform(-1, 3));
			continue;
		}
		const int font = fonts[random.uniform(0, 6)];
		const double scale = random.uniform(0.5, 1.1);
		for (int x = random.uniform(10, 60); x < width - 60;) {
			std::string word(static_cast<size_t>(random.uniform(2, 9)), 'a');
			for (char& letter : word) {
				letter = static_cast<char>(random.uniform(0, 3) == 0 ? 'A' + random.uniform(0, 26)
				                                                     : 'a' + random.uniform(0, 26));
			}
			cv::putText(page, word, cv::Point(x, y), font, scale, cv::Scalar(random.uniform(0, 80)),
			            random.uniform(1, 3), cv::LINE_AA);
			x += cv::getTextSize(word, font, scale, 2, nullptr).width + random.uniform(12, 40);
		}
	}
	return page;
}

// Scene `seed`: pages for even seeds, photo-like scenes for odd ones; no two seeds alike.
inline cv::Mat TarfScene(uint64_t seed, int width = 560, int height = 420)
{
	return seed % 2 == 0 ? RenderedPage(width, height, seed)
	                     : PhotoLike(width, height, seed, width * height / 4000);
}

// The scene rotated by `degrees` (counterclockwise on the screen) and scaled about its centre, then
// cropped by `crop` of the width and height, on each side; `applied` maps the scene's points onto
// the copy's.
inline cv::Mat TransformedCopy(const cv::Mat& scene, double degrees, double scale, double crop,
                               Image::CPlanarTransformationParams& applied)
{
	const cv::Point2f centre(scene.cols / 2.f, scene.rows / 2.f);
	cv::Mat matrix = cv::getRotationMatrix2D(centre, degrees, scale);
	const int cropX = static_cast<int>(std::lround(scene.cols * scale * crop));
	const int cropY = static_cast<int>(std::lround(scene.rows * scale * crop));
	matrix.at<double>(0, 2) += scene.cols * (scale - 1) / 2 - cropX;
	matrix.at<double>(1, 2) += scene.rows * (scale - 1) / 2 - cropY;
	const cv::Size size(static_cast<int>(scene.cols * scale) - 2 * cropX,
	                    static_cast<int>(scene.rows * scale) - 2 * cropY);
	cv::Mat copy;
	cv::warpAffine(scene, copy, matrix, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	applied.Scale = std::hypot(matrix.at<double>(0, 0), matrix.at<double>(1, 0));
	applied.Angle = std::atan2(matrix.at<double>(1, 0), matrix.at<double>(0, 0));
	applied.ShiftX = matrix.at<double>(0, 2);
	applied.ShiftY = matrix.at<double>(1, 2);
	return copy;
}

// The inverse similarity.
inline Image::CPlanarTransformationParams Inverse(const Image::CPlanarTransformationParams& t)
{
	Image::CPlanarTransformationParams inverse;
	inverse.Scale = 1 / t.Scale;
	inverse.Angle = -t.Angle;
	const double c = std::cos(inverse.Angle) * inverse.Scale;
	const double s = std::sin(inverse.Angle) * inverse.Scale;
	inverse.ShiftX = -(c * t.ShiftX - s * t.ShiftY);
	inverse.ShiftY = -(s * t.ShiftX + c * t.ShiftY);
	return inverse;
}

// The angle difference in degrees, within ±180.
inline double AngleDifferenceDegrees(double first, double second)
{
	return std::remainder(first - second, 2 * std::numbers::pi) * 180 / std::numbers::pi;
}

inline LObj::CArray<Image::CTARFFeature> TarfFeatures(const cv::Mat& pixels)
{
	const auto extractor = LObj::CastOrFail<Image::ITARFFeaturesExtractor>(
	    LObj::DoCreateObject(L"Image.Analysis.TARFFeaturesExtractor"));
	const auto params = LObj::CastOrFail<Image::ITARFDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.TARFDetectorParams"));
	params->SetFeaturePointCount(3000);
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pixels);
	extractor->SetImage(image.Ptr());
	LObj::CArray<Image::CTARFFeature> features;
	extractor->DetectFeaturePoints(params.Ptr(), features);
	return features;
}

// A vocabulary of `words` descriptors of the sample, spread over it, refined by a few rounds of
// k-means; idf weights from the words' counts over the sample, ascending; the commonest `stopList`
// words form the stop list.
inline LObj::CPtr<Image::CDescriptorsClustersPattern>
SampledVocabulary(const std::vector<LObj::CPtr<const Image::IPointDescriptor>>& sample, int words,
                  int stopList, const wchar_t* version)
{
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> centroids;
	for (int i = 0; i < words; i++) {
		centroids.Add(sample[sample.size() * static_cast<size_t>(i) / static_cast<size_t>(words)]);
	}
	std::vector<int> counts;
	for (int round = 0;; round++) {
		Image::CVisualWordsAssigner assigner;
		assigner.Initialize(centroids, false);
		std::vector<std::vector<const Image::IPointDescriptor*>> members(static_cast<size_t>(words));
		for (const auto& descriptor : sample) {
			members[static_cast<size_t>(assigner.CalculateClusterIndexForDescriptor(descriptor.Ptr()))]
			    .push_back(descriptor.Ptr());
		}
		counts.clear();
		for (const auto& cluster : members) {
			counts.push_back(static_cast<int>(cluster.size()));
		}
		if (round == 3) {
			break;
		}
		for (int w = 0; w < words; w++) {
			const auto& cluster = members[static_cast<size_t>(w)];
			if (cluster.empty()) {
				continue;
			}
			const Image::IPointDescriptor& first = *cluster[0];
			LObj::CPtr<Image::CPointDescriptor> mean(new Image::CPointDescriptor());
			if (first.IsBinaryDescriptor()) {
				// The majority of each bit.
				const int bits = first.GetBinaryDescriptorBitSize();
				std::vector<int> ones(static_cast<size_t>(bits));
				for (const Image::IPointDescriptor* member : cluster) {
					for (int b = 0; b < bits; b++) {
						ones[static_cast<size_t>(b)] +=
						    member->GetBinaryDescriptorData()[b / 8] >> (7 - b % 8) & 1;
					}
				}
				std::vector<unsigned char> bytes(static_cast<size_t>((bits + 7) / 8));
				for (int b = 0; b < bits; b++) {
					if (2 * ones[static_cast<size_t>(b)] > static_cast<int>(cluster.size())) {
						bytes[static_cast<size_t>(b / 8)] |= static_cast<unsigned char>(0x80 >> (b % 8));
					}
				}
				mean->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), bits);
			} else {
				const int size = first.GetDescriptorSize();
				std::vector<float> sum(static_cast<size_t>(size));
				for (const Image::IPointDescriptor* member : cluster) {
					for (int k = 0; k < size; k++) {
						sum[static_cast<size_t>(k)] += member->GetDescriptorData()[k] / cluster.size();
					}
				}
				mean->InitializeAsNonBinary(sum.data(), size);
			}
			centroids[w] = mean.Ptr();
		}
	}
	std::vector<int> order(static_cast<size_t>(words));
	for (int w = 0; w < words; w++) {
		order[static_cast<size_t>(w)] = w;
	}
	// The commonest words first: the lowest weights.
	std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
	LObj::CArray<Image::CDescriptorsCluster> clusters;
	for (const int w : order) {
		const double weight =
		    std::log(static_cast<double>(sample.size()) / (counts[static_cast<size_t>(w)] + 1.0));
		clusters.Add({weight, centroids[w]});
	}
	LObj::CPtr<Image::CDescriptorsClustersPattern> vocabulary(new Image::CDescriptorsClustersPattern());
	vocabulary->SetClusterCentroids(clusters);
	vocabulary->SetPatternVersion(version);
	vocabulary->SetDescription(L"test vocabulary from rendered scenes");
	vocabulary->SetIdfStopListSize(stopList);
	return vocabulary;
}

inline void WriteVocabulary(const TestSupport::CTestFolder& folder, const std::string& name,
                            const Image::CDescriptorsClustersPattern& vocabulary)
{
	LObj::CFile file(folder.Path(name), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&vocabulary);
	archive.Close();
}

// The vocabularies of type 0 from the triplets of four training scenes (seeds from 1000, kept apart
// from the scenes the tests index), written into the folder.
inline void WriteTarfVocabularies(const TestSupport::CTestFolder& folder)
{
	std::vector<LObj::CPtr<const Image::IPointDescriptor>> blobs;
	std::vector<LObj::CPtr<const Image::IPointDescriptor>> corners;
	for (uint64_t seed = 1000; seed < 1004; seed++) {
		std::set<int> blobIds;
		std::set<int> cornerIds;
		for (const Image::CTARFFeature& feature : TarfFeatures(TarfScene(seed))) {
			if (blobIds.insert(feature.BlobId).second) {
				blobs.push_back(feature.Blob.Descriptor);
			}
			if (cornerIds.insert(feature.Corner1Id).second) {
				corners.push_back(feature.Corner1.Descriptor);
			}
			if (cornerIds.insert(feature.Corner2Id).second) {
				corners.push_back(feature.Corner2.Descriptor);
			}
		}
	}
	WriteVocabulary(folder, "clusters.sift.256.1.icp", *SampledVocabulary(blobs, 256, 8, L"sift-test-1"));
	WriteVocabulary(folder, "clusters.brisk.128.1.icp", *SampledVocabulary(corners, 128, 4, L"brisk-test-1"));
}

} // namespace RetrievalTests
