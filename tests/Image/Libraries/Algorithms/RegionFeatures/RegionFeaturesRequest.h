/*
 * Sends a list of identifiers through one CalcFeatures call and returns the values keyed by
 * identifier; idRange builds such lists with both ends included.
 */
#pragma once
// A short way to ask the region features calculator for features by identifier.

#include <RegionFeaturesCalculator.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace RegionFeaturesTests {

inline std::map<int, double> featuresOf(Image::CRegionFeaturesCalculator& calculator,
                                        const Image::IRegion* region, const std::vector<int>& ids)
{
	LObj::CArray<int> request;
	for (const int id : ids) {
		request.Add(id);
	}
	LObj::CArray<double> values;
	calculator.CalcFeatures(region, request, values);
	EXPECT_EQ(values.Size(), request.Size());
	std::map<int, double> byId;
	for (int i = 0; i < request.Size(); i++) {
		// Values come in request order. An identifier asked for twice leaves a single entry, with
		// the later value.
		byId[request[i]] = values[i];
	}
	return byId;
}

inline std::vector<int> idRange(int first, int last)
{
	std::vector<int> ids;
	for (int id = first; id <= last; id++) {
		ids.push_back(id);
	}
	return ids;
}

} // namespace RegionFeaturesTests
