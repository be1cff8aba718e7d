/*
 * Evaluates a trained kernel machine: the distance of a vector is the free term plus the weighted
 * kernel values against the support vectors, and its sign chooses the class. The kernels accept
 * dense and sparse vectors in any mix by way of dot and squaredDistance. Classify maps the
 * distance to two probabilities, and Serialize checks the kernel settings it loads before any
 * vector is read.
 */
#include <KelpML/Classic/ModelRegistry.h>

#include "ArchiveNumbers.h"
#include <KelpML/Classic/Svm.h>

#include <cmath>

namespace KelpML {

KELPML_REGISTER_MODEL(CSvmBinaryModel, "KelpML.SvmBinaryModel");

namespace {

double dot(const CFloatVectorDesc& x, const CFloatVectorDesc& y)
{
	if (x.IsDense() || y.IsDense()) {
		const CFloatVectorDesc& dense = x.IsDense() ? x : y;
		const CFloatVectorDesc& other = x.IsDense() ? y : x;
		double sum = 0;
		for (int i = 0; i < other.Size; i++) {
			const int index = other.IsDense() ? i : other.Indexes[i];
			// Elements beyond the end of the dense vector meet an implied zero, so vectors of
			// different lengths can be multiplied.
			if (index < dense.Size) {
				sum += static_cast<double>(dense.Values[index]) * other.Values[i];
			}
		}
		return sum;
	}
	double sum = 0;
	// Merges two ascending index lists, so unsorted indexes would miss matches. With x = {1: 2, 4:
	// 3} and y = {4: 5, 7: 1} just index 4 matches and the result is 15.
	for (int i = 0, j = 0; i < x.Size && j < y.Size;) {
		if (x.Indexes[i] == y.Indexes[j]) {
			sum += static_cast<double>(x.Values[i++]) * y.Values[j++];
		} else if (x.Indexes[i] < y.Indexes[j]) {
			i++;
		} else {
			j++;
		}
	}
	return sum;
}

double squaredNorm(const CFloatVectorDesc& x)
{
	double sum = 0;
	for (int i = 0; i < x.Size; i++) {
		sum += static_cast<double>(x.Values[i]) * x.Values[i];
	}
	return sum;
}

// ‖x - y‖²: one pass over two sparse vectors, through the norms otherwise.
double squaredDistance(const CFloatVectorDesc& x, const CFloatVectorDesc& y)
{
	if (x.IsDense() || y.IsDense()) {
		// For nearly equal vectors rounding can take this difference below 0; the clamp keeps the
		// RBF value from exceeding 1.
		return std::max(0.0, squaredNorm(x) + squaredNorm(y) - 2 * dot(x, y));
	}
	double sum = 0;
	int i = 0;
	int j = 0;
	while (i < x.Size && j < y.Size) {
		double difference = 0;
		if (x.Indexes[i] == y.Indexes[j]) {
			difference = static_cast<double>(x.Values[i++]) - y.Values[j++];
		} else if (x.Indexes[i] < y.Indexes[j]) {
			// An index present in one vector alone faces a zero in the other, so the element
			// itself is the difference. Its sign does not matter, as it is squared.
			difference = x.Values[i++];
		} else {
			difference = y.Values[j++];
		}
		sum += difference * difference;
	}
	// At most one of the two tails still has elements here.
	for (; i < x.Size; i++) {
		sum += static_cast<double>(x.Values[i]) * x.Values[i];
	}
	for (; j < y.Size; j++) {
		sum += static_cast<double>(y.Values[j]) * y.Values[j];
	}
	return sum;
}

} // namespace

double CSvmKernel::Calculate(const CFloatVectorDesc& x, const CFloatVectorDesc& y) const
{
	switch (Type) {
	case KT_Linear:
		return dot(x, y);
	case KT_Poly:
		return std::pow(Gamma * dot(x, y) + Coeff0, Degree);
	case KT_RBF:
		return std::exp(-Gamma * squaredDistance(x, y));
	case KT_Sigmoid:
		return std::tanh(Gamma * dot(x, y) + Coeff0);
	default:
		LOBJ_CHECK(false);
		return 0;
	}
}

CSvmBinaryModel::CSvmBinaryModel(const CSvmKernel& kernel, LObj::CArray<CSparseFloatVector> vectors,
                                 LObj::CArray<double> alphas, double freeTerm)
    : kernel(kernel), vectors(std::move(vectors)), alphas(std::move(alphas)), freeTerm(freeTerm)
{
	// The parameters share the members' names and have been moved from, so this-> is needed to
	// compare the filled members.
	LOBJ_CHECK(this->vectors.Size() == this->alphas.Size());
}

double CSvmBinaryModel::Distance(const CFloatVectorDesc& data) const
{
	double sum = freeTerm;
	for (int i = 0; i < vectors.Size(); i++) {
		sum += alphas[i] * kernel.Calculate(vectors[i].GetDesc(), data);
	}
	return sum;
}

bool CSvmBinaryModel::Classify(const CFloatVectorDesc& data, CClassificationResult& result) const
{
	double distance = Distance(data);
	// Kernel values that overflow (a high degree) can cancel into NaN: no decision, even odds.
	const bool decided = !std::isnan(distance);
	if (!decided) {
		// A NaN would fail the range check of CClassificationProbability. Distance 0 gives 0.5 for
		// both classes and prefers class 0, while the false result tells the caller that nothing
		// was decided.
		distance = 0;
	}
	// A distance of 2 gives class 1 about 0.88 and class 0 about 0.12.
	const double positive = 1 / (1 + std::exp(-distance));
	result.PreferredClass = distance > 0 ? 1 : 0;
	result.ExceptionProbability = CClassificationProbability(0);
	result.Probabilities.DeleteAll();
	result.Probabilities.Add(CClassificationProbability(1 - positive));
	result.Probabilities.Add(CClassificationProbability(positive));
	return decided;
}

void CSvmBinaryModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	// Read as a plain integer, so that a value outside the enumeration is rejected before the cast
	// to TKernelType.
	int32_t type = kernel.Type;
	archive.Serialize(type);
	archive.Serialize(kernel.Degree);
	SerializeFinite(archive, kernel.Gamma);
	SerializeFinite(archive, kernel.Coeff0);
	if (archive.IsStoring()) {
		archive.WriteCount(vectors.Size());
	} else {
		// The trainer's own rules: gamma where the kernel uses it, the degree of the polynomial.
		if (type < KT_Linear || type > KT_Sigmoid || (type != KT_Linear && kernel.Gamma < 0) ||
		    (type == KT_Poly && kernel.Degree < 0)) {
			archive.ThrowBadArchive();
		}
		kernel.Type = static_cast<TKernelType>(type);
		// Each support vector takes its version, two counts and its weight at least.
		const int count = archive.ReadCount(1 + 8 + 8);
		vectors.DeleteAll();
		// Both arrays get the same size before the loop, which then reads each vector together
		// with its alpha in the order they were stored.
		vectors.SetSize(count);
		alphas.DeleteAll();
		alphas.SetSize(count);
	}
	for (int i = 0; i < vectors.Size(); i++) {
		vectors[i].Serialize(archive);
		SerializeFinite(archive, alphas[i]);
	}
	SerializeFinite(archive, freeTerm);
}

} // namespace KelpML
