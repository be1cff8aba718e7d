// The matched points of a build, in the reference image's coordinates, fed to the points
// accumulator: points matched with a reference point as its correspondences, points matched between
// two other images as correspondences of the reference point both are tied to, or as loose points
// when neither is tied and their projections nearly coincide.

#include "LogoPatternBuilder.h"

#include "LogoPatternPointsAccumulator.h"

#include <CircularMean.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image {

void CLogoPatternBuilder::addCorrespondencesWithReferenceImage(
    CLogoPatternPointsAccumulator& accumulator) const
{
	const LObj::CArray<CDescribedPoint>& referencePoints = pointsOf(referenceImageId);
	for (const auto& [key, pair] : matchedPairs) {
		if (key.first != referenceImageId && key.second != referenceImageId) {
			continue;
		}
		const bool referenceFirst = key.first == referenceImageId;
		const int other = referenceFirst ? key.second : key.first;
		const LObj::CArray<CDescribedPoint>& otherPoints = pointsOf(other);
		// The pair maps its first image onto its second.
		const CPlanarTransformationCoordinatesConverter converter(pair.Transformation);
		for (const CIndexPair& match : pair.Matches) {
			const int referenceIndex = referenceFirst ? match.first : match.second;
			const int otherIndex = referenceFirst ? match.second : match.first;
			accumulator.AddCorrespondence(
			    referencePoints[referenceIndex], referenceIndex,
			    projectPointOntoReferenceImage(converter, !referenceFirst, otherPoints[otherIndex]));
		}
	}
}

void CLogoPatternBuilder::addOtherCorrespondences(CLogoPatternPointsAccumulator& accumulator) const
{
	constexpr int MaxLooseDistanceSquared = CLogoPatternPointsAccumulator::MaxInClusterDistance *
	                                        CLogoPatternPointsAccumulator::MaxInClusterDistance;
	const LObj::CArray<CDescribedPoint>& referencePoints = pointsOf(referenceImageId);
	for (const auto& [key, pair] : matchedPairs) {
		const auto [a, b] = key;
		if (a == referenceImageId || b == referenceImageId) {
			continue;
		}
		const LObj::CArray<CDescribedPoint>& pointsA = pointsOf(a);
		const LObj::CArray<CDescribedPoint>& pointsB = pointsOf(b);
		for (const CIndexPair& match : pair.Matches) {
			const int tiedA = hasCorrespondenceWithReferenceImage(a, match.first);
			const int tiedB = hasCorrespondenceWithReferenceImage(b, match.second);
			if (tiedA != tiedB || !canProjectPointOntoReferenceImage(a) ||
			    !canProjectPointOntoReferenceImage(b)) {
				continue;
			}
			const CDescribedPoint projectedA = projectPointOntoReferenceImage(a, pointsA[match.first]);
			const CDescribedPoint projectedB = projectPointOntoReferenceImage(b, pointsB[match.second]);
			if (tiedA == -1) {
				const double dx = projectedA.Point.x - projectedB.Point.x;
				const double dy = projectedA.Point.y - projectedB.Point.y;
				if (dx * dx + dy * dy <= MaxLooseDistanceSquared) {
					accumulator.AddPoint(projectedA);
					accumulator.AddPoint(projectedB);
				}
			} else {
				accumulator.AddCorrespondence(referencePoints[tiedA], tiedA, projectedA);
				accumulator.AddCorrespondence(referencePoints[tiedA], tiedA, projectedB);
			}
		}
	}
}

int CLogoPatternBuilder::hasCorrespondenceWithReferenceImage(int imageId, int pointIndex) const
{
	bool referenceFirst = true;
	const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, imageId, referenceFirst);
	if (pair == nullptr) {
		return -1;
	}
	for (const CIndexPair& match : pair->Matches) {
		if ((referenceFirst ? match.second : match.first) == pointIndex) {
			return referenceFirst ? match.first : match.second;
		}
	}
	return -1;
}

// A failed pair holds the identity, not a mapping into the reference: its image's points would
// enter in their own frame.
bool CLogoPatternBuilder::canProjectPointOntoReferenceImage(int imageId) const
{
	bool referenceFirst = true;
	const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, imageId, referenceFirst);
	return pair != nullptr && !pair->Matches.IsEmpty();
}

CDescribedPoint CLogoPatternBuilder::projectPointOntoReferenceImage(int imageId,
                                                                    const CDescribedPoint& point) const
{
	bool referenceFirst = true;
	const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, imageId, referenceFirst);
	LOBJ_CHECK(pair != nullptr);
	return projectPointOntoReferenceImage(CPlanarTransformationCoordinatesConverter(pair->Transformation),
	                                      !referenceFirst, point);
}

// The position, and the size and angle through the mapping of a unit step along the point's angle.
CDescribedPoint CLogoPatternBuilder::projectPointOntoReferenceImage(
    const CPlanarTransformationCoordinatesConverter& converter, bool forward, const CDescribedPoint& point)
{
	const auto map = [&](const CFPoint& p) {
		return forward ? converter.ConvertCoordinatesForward(p) : converter.ConvertCoordinatesBackward(p);
	};
	const CFPoint p = map(point.Point);
	const CFPoint q =
	    map(CFPoint(point.Point.x + std::cos(point.Angle), point.Point.y + std::sin(point.Angle)));
	CDescribedPoint result;
	result.Point = p;
	result.Size = std::hypot(q.x - p.x, q.y - p.y) * point.Size;
	result.Angle = point.Angle < 0 ? -1 : CircularMeanAngle(q.y - p.y, q.x - p.x);
	result.Descriptor = point.Descriptor;
	return result;
}

} // namespace Image
