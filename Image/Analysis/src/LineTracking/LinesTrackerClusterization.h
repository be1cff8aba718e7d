#pragma once
// Cheap clusterisers that prepare the histogram clustering inside one tracking context: columns
// (connected blocks of the fragments' quadrangles after a vertical dilation), chains (horizontally
// consecutive fragments of similar height, in a frame turned so that the context direction is the
// x axis) and strips (groups sorted across the text direction and cut into overlapping runs, so
// that the quadratic clustering only compares groups that lie near each other).
//
// Each holds a reference to the context's fragments, which must outlive it, and does not change
// them. Groups, chains and columns are fragment indexes; strips are group indexes.

#include "LinesTrackerTextFragment.h"

#include <Cobalt.Geometry.Vector.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image::LinesTrackerClusterization {

using CFragments = LObj::CArray<LineTrackerTextFragment::CTextFragment>;

class CColumnClusterizer
{
public:
	explicit CColumnClusterizer(const CFragments& fragments) : fragments(fragments) {}

	// One column per connected component of the quadrangles' union grown vertically by 0.7 x the
	// mean height, in the region's component order; each fragment in the first column that holds
	// its centre, none when no column does.
	LObj::CArray<LObj::CArray<int>> Clusterize() const;

private:
	const CFragments& fragments;

	LObj::CArray<LObj::CArray<int>>
	splitByConnectedComponents(const IRegion* region, const LObj::CArray<LObj::CPoint>& centres) const;
};

class CFastClusterizer
{
public:
	CFastClusterizer(const CFragments& fragments, Cobalt::Geometry::CFVector direction)
	    : direction(direction), fragments(fragments)
	{
	}

	// Chains of the column's fragments from left to right: the next one starts at most 0.3 x the
	// mean length after the chain's last (not before it), with its left end and its height within
	// 0.3 x the mean height of the last's right end and height. Chains come in the order opened.
	LObj::CArray<LObj::CArray<int>> Clusterize(const LObj::CArray<int>& column) const;

private:
	struct CFastClusterizationObject
	{
		int Index = -1;
		// The middles of the sides Q3Q0 and Q1Q2 of the turned quadrangle.
		double LeftX = 0;
		double LeftY = 0;
		double RightX = 0;
		double RightY = 0;
		// The mean length of those sides.
		double Height = 0;
		bool Used = false;
	};

	Cobalt::Geometry::CFVector direction;
	double verticalToleranceFactor = 0.3;
	double gapFactor = 0.3;
	const CFragments& fragments;

	// Sorted by left x; a quadrangle that does not normalise is the internal error.
	LObj::CArray<CFastClusterizationObject> collectObjects(const LObj::CArray<int>& indexes) const;
};

class CStripClusterizer
{
public:
	// `horizontal`: the context direction has |x| > |y|. `count` strips are aimed at.
	CStripClusterizer(const CFragments& fragments, bool horizontal, int count)
	    : fragments(fragments), horizontal(horizontal), count(count)
	{
	}

	// Groups by the mean centre of their fragments across the direction, cut into runs of
	// group count / strip count (at least 1), each widened by the groups within 3 x the mean height
	// of its first position.
	LObj::CArray<LObj::CArray<int>> Clusterize(const LObj::CArray<LObj::CArray<int>>& groups) const;

private:
	const CFragments& fragments;
	bool horizontal;
	int count;

	LObj::CArray<LObj::CArray<int>> doSplitIntoStrips(const LObj::CArray<double>& positions,
	                                                  double threshold) const;
};

} // namespace Image::LinesTrackerClusterization
