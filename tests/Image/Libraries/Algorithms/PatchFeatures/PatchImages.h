#pragma once
// Gray test images described by a pixel function, with the same pixels as an OpenCV matrix, and a
// short way to ask the calculator for features by id.

#include <PatchFeaturesCalculator.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace PatchFeaturesTests {

using CPixels = TestImages::CLevels;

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
