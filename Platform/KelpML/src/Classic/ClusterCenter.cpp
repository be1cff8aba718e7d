/*
 * Measures how far a dense or sparse vector lies from a cluster centre and moves centres to and
 * from archives. The constructor stores the squared length of the mean in Norm, which the cosine
 * distance reads instead of computing it again, so Norm has to follow any change of Mean.
 */
#include <KelpML/Classic/ClusterCenter.h>

#include <cmath>

namespace KelpML {

// Unit variances make the Machalanobis distance equal the Euclidean one until Disp is replaced.
CClusterCenter::CClusterCenter(const CFloatVector& mean)
    : Mean(mean), Disp(mean.Size(), 1.f), Norm(DotProduct(mean, mean.GetDesc()))
{
}

double CalcDistance(const CClusterCenter& center, const CFloatVectorDesc& vector, TDistanceFunc distance)
{
	const int size = center.Mean.Size();
	// For a sparse vector only the last index is compared, which covers the others as long as
	// indexes ascend.
	LOBJ_CHECK(vector.IsDense() ? vector.Size <= size
	                            : vector.Size == 0 || vector.Indexes[vector.Size - 1] < size);
	if (distance == DF_Cosine) {
		double squares = 0;
		for (int i = 0; i < vector.Size; i++) {
			squares += static_cast<double>(vector.Values[i]) * vector.Values[i];
		}
		// A zero vector has no direction; it gets the distance of a perpendicular one, which also
		// avoids dividing by zero.
		if (squares == 0 || center.Norm <= 0) {
			return 1;
		}
		// Mean (3, 4) has Norm 25; vector (4, 3) gives 1 - 24 / sqrt(25 x 25) = 0.04.
		return 1 - DotProduct(center.Mean, vector) / std::sqrt(squares * center.Norm);
	}
	LOBJ_CHECK(distance == DF_Euclid || distance == DF_Machalanobis);
	LOBJ_CHECK(distance == DF_Euclid || center.Disp.Size() == size);
	double sum = 0;
	for (int i = 0; i < size; i++) {
		const double difference = vector.GetValue(i) - center.Mean[i];
		double term = difference * difference;
		if (distance == DF_Machalanobis) {
			LOBJ_CHECK(center.Disp[i] > 0);
			term /= center.Disp[i];
		}
		sum += term;
	}
	return std::sqrt(sum);
}

namespace {

void writeVector(LObj::CArchive& archive, const CFloatVector& vector)
{
	archive.WriteSmallValue(vector.Size() > 0 ? vector.Size() : -1);
	for (int i = 0; i < vector.Size(); i++) {
		archive << static_cast<double>(vector[i]);
	}
}

void readVector(LObj::CArchive& archive, CFloatVector& vector)
{
	// Both -1, the mark written for an empty vector, and 0 load as empty.
	const int size = archive.ReadSmallValue();
	if (size < -1) {
		archive.ThrowBadArchive();
	}
	archive.RequireBytes(int64_t{std::max(size, 0)} * 8);
	vector = CFloatVector(std::max(size, 0));
	for (int i = 0; i < size; i++) {
		double value = 0;
		archive >> value;
		vector[i] = static_cast<float>(value);
	}
}

} // namespace

LObj::CArchive& operator<<(LObj::CArchive& archive, const CClusterCenter& center)
{
	writeVector(archive, center.Mean);
	writeVector(archive, center.Disp);
	return archive << center.Norm << center.Weight;
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CClusterCenter& center)
{
	readVector(archive, center.Mean);
	readVector(archive, center.Disp);
	return archive >> center.Norm >> center.Weight;
}

} // namespace KelpML
