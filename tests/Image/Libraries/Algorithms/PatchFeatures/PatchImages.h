#pragma once
// Gray test images described by a pixel function, with the same pixels as an OpenCV matrix, and a
// short way to ask the calculator for features by id.

#include <PatchFeaturesCalculator.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace PatchFeaturesTests {

using CPixels = std::function<int(int x, int y)>;

inline cv::Mat pixelsToMat(int width, int height, const CPixels& pixels)
{
	cv::Mat mat(height, width, CV_8UC1);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			mat.at<uint8_t>(y, x) = static_cast<uint8_t>(pixels(x, y));
		}
	}
	return mat;
}

inline LObj::CPtr<Image::IImage> matToImage(const cv::Mat& mat)
{
	const auto services =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	LObj::CPtr<Image::IImage> image = services->CreateGrayImage(mat.cols, mat.rows, 300, 4);
	auto& writer = dynamic_cast<Image::IGrayImageWriter&>(*image->GetWriter());
	for (int y = 0; y < mat.rows; y++) {
		uint8_t* row = writer.GetLineBuffer(y);
		std::copy(mat.ptr<uint8_t>(y), mat.ptr<uint8_t>(y) + mat.cols, row);
		writer.CommitLine(y);
	}
	return image;
}

inline LObj::CPtr<Image::IImage> grayImage(int width, int height, const CPixels& pixels)
{
	return matToImage(pixelsToMat(width, height, pixels));
}

inline cv::Mat randomMat(int width, int height, uint64_t seed)
{
	cv::Mat mat(height, width, CV_8UC1);
	cv::RNG random(seed);
	random.fill(mat, cv::RNG::UNIFORM, 0, 256);
	return mat;
}

inline LObj::CArray<int> idRange(int first, int last)
{
	LObj::CArray<int> ids;
	for (int id = first; id <= last; id++) {
		ids.Add(id);
	}
	return ids;
}

// The values of the ids for one patch (precalculated mode), by id.
inline std::map<int, double> featuresOf(const Image::CPatchFeaturesCalculator& calculator,
                                        const LObj::CRect& patch, const LObj::CArray<int>& ids)
{
	LObj::CArray<LObj::CArray<double>> values;
	calculator.CalcFeatures(LObj::CArray<LObj::CRect>{patch}, ids, values);
	EXPECT_EQ(values.Size(), 1);
	EXPECT_EQ(values[0].Size(), ids.Size());
	std::map<int, double> byId;
	for (int k = 0; k < ids.Size(); k++) {
		byId[ids[k]] = values[0][k];
	}
	return byId;
}

inline Image::CPatchFeaturesCalculator::CRHOGParameters rhogParameters(int bins, bool isSigned, int cellSize,
                                                                       int blockSize)
{
	Image::CPatchFeaturesCalculator::CRHOGParameters parameters;
	parameters.NumberOfBins = bins;
	parameters.IsSigned = isSigned;
	parameters.CellSize = cellSize;
	parameters.BlockSize = blockSize;
	return parameters;
}

} // namespace PatchFeaturesTests
