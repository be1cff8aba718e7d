/*
 * Maps vectors to random cosine features. Initialize draws the weights and offsets from a seeded
 * generator; Transform multiplies the stored elements by the weights a block of outputs at a time,
 * then applies offset, cosine and scaling. In memory the weights lie feature by feature in padded
 * rows, while the archive holds one unpadded vector per output, so Serialize transposes them both
 * ways.
 */
#include "RBFSamplerFeaturesTransformer.h"

#include <KelpML/Classic/Random.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace Image {

namespace {

// A float vector in the archive: a small-value count (-1 for an absent vector), each element as a
// double.
void serializeFloatVector(LObj::CArchive& archive, float* values, int count)
{
	for (int i = 0; i < count; i++) {
		double value = values[i];
		archive.Serialize(value);
		values[i] = static_cast<float>(value);
	}
}

int readFloatVectorSize(LObj::CArchive& archive)
{
	const int count = archive.ReadSmallValue();
	FeaturesTransformerTools::CheckArchive(archive, count >= -1);
	const int64_t remaining = archive.RemainingLength();
	// Each element takes 8 bytes as a double, so a count the archive cannot hold is refused before
	// a buffer is sized by it. A negative remaining length skips this check.
	FeaturesTransformerTools::CheckArchive(archive, remaining < 0 || count <= remaining / 8);
	return count == -1 ? 0 : count;
}

void writeFloatVectorSize(LObj::CArchive& archive, int count)
{
	// An empty vector is written as -1; the reader takes both -1 and 0 as empty.
	archive.WriteSmallValue(count == 0 ? -1 : count);
}

// A block of outputs summed side by side, two to a vector register (GCC and Clang vector types),
// eight independent sums that hide the latency of the additions.
constexpr int step = 16;
using CDoublePair = double __attribute__((vector_size(16)));

// The length of a row of the weights: the output count rounded up to whole blocks.
int paddedCount(int outputCount)
{
	// 20 outputs give 32, 16 stay 16, and 0 stays 0.
	return (outputCount + step - 1) / step * step;
}

} // namespace

void CRBFSamplerFeaturesTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	LOBJ_CHECK(!std::isnan(scale));
	const int featureCount = problem->GetFeatureCount();
	// Truncates: 10 features at scale 0.25 give 2 outputs.
	const int outputCount = static_cast<int>(static_cast<float>(featureCount) * scale);
	KelpML::CRandom random(seed);
	// The weights have variance 2 gamma, so a standard normal draw is multiplied by its square
	// root.
	const double deviation = std::sqrt(2.f * gamma);
	const int stride = paddedCount(outputCount);
	weights.DeleteAll();
	weights.Add(0.0, featureCount * stride);
	// Draws go output by output although the storage runs feature by feature. Swapping the loops,
	// or drawing the offsets first, would give other features for the same seed.
	for (int j = 0; j < outputCount; j++) {
		for (int f = 0; f < featureCount; f++) {
			weights[f * stride + j] = static_cast<float>(deviation * random.Normal(0.0, 1.0));
		}
	}
	offsets.DeleteAll();
	for (int j = 0; j < outputCount; j++) {
		offsets.Add(static_cast<float>(random.Uniform(0.0, 2 * std::numbers::pi)));
	}
	SetInitialized(featureCount, outputCount);
}

void CRBFSamplerFeaturesTransformer::Deinitialize()
{
	weights.DeleteAll();
	SetUninitialized();
}

KelpML::CSparseFloatVector
CRBFSamplerFeaturesTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	const int featureCount = InputFeaturesCount();
	const int outputCount = OutputFeaturesCount();
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	// w_j · x summed in double over the stored elements in ascending order: a block of outputs at a
	// time, its sums held in vector registers while every stored element is added.
	int usedCount = 0;
	// Elements at or past the learned count have no weights and are left out; as indexes ascend,
	// the first such element ends the scan.
	while (usedCount < desc.Size && desc.Indexes[usedCount] < featureCount) {
		usedCount++;
	}
	const int stride = paddedCount(outputCount);
	const double norm = std::sqrt(2.0 / outputCount);
	KelpML::CFloatVector features(outputCount);
	// Runs over the padded length, so a block always reads 16 weights within its own row, even
	// when fewer outputs remain.
	for (int j = 0; j < stride; j += step) {
		CDoublePair sums[step / 2] = {};
		for (int k = 0; k < usedCount; k++) {
			const double* row = weights.GetPtr() + desc.Indexes[k] * stride + j;
			const CDoublePair value = {desc.Values[k], desc.Values[k]};
#pragma GCC unroll 8
			for (int t = 0; t < step / 2; t++) {
				CDoublePair pair;
				// Copying the two doubles makes no demand on the alignment of the weights array,
				// which a direct vector load would.
				std::memcpy(&pair, row + 2 * t, sizeof(pair));
				sums[t] += pair * value;
			}
		}
		// Drops the padding of the last block. Output t of a block sits in lane t % 2 of sum t /
		// 2: output 5 is sums[2][1].
		for (int t = 0; t < step && j + t < outputCount; t++) {
			// The sum is narrowed to float before the offset is added, so the precision of the
			// angle is that of a float; only the final scaling is done in double.
			const float product = static_cast<float>(sums[t / 2][t % 2]);
			features[j + t] = static_cast<float>(std::cos(product + offsets[j + t]) * norm);
		}
	}
	return features.SparseVector();
}

void CRBFSamplerFeaturesTransformer::SetScale(float newScale)
{
	LOBJ_CHECK(!IsInitialized());
	scale = newScale;
}

void CRBFSamplerFeaturesTransformer::SetGamma(float newGamma)
{
	LOBJ_CHECK(!IsInitialized());
	gamma = newGamma;
}

void CRBFSamplerFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseFeaturesTransformer::Serialize(archive);
	archive.Serialize(scale);
	archive.Serialize(gamma);
	if (archive.IsStoring()) {
		const int outputCount = offsets.Size();
		const int stride = paddedCount(outputCount);
		// Rows were allocated with their padding, so dividing by the stride gives the feature
		// count back.
		const int featureCount = outputCount > 0 ? weights.Size() / stride : 0;
		// After Deinitialize the weights are gone but the offsets remain, so no vectors are
		// written while the offsets still are.
		archive.WriteCount(weights.IsEmpty() ? 0 : outputCount);
		LObj::CArray<float> vector;
		for (int j = 0; j < outputCount && !weights.IsEmpty(); j++) {
			vector.DeleteAll();
			for (int f = 0; f < featureCount; f++) {
				vector.Add(static_cast<float>(weights[f * stride + j]));
			}
			writeFloatVectorSize(archive, featureCount);
			serializeFloatVector(archive, vector.GetPtr(), featureCount);
		}
		writeFloatVectorSize(archive, outputCount);
		serializeFloatVector(archive, offsets.GetPtr(), outputCount);
		return;
	}
	// A count needs at least one byte per stored vector.
	const int vectorCount = archive.ReadCount(1);
	LObj::CArray<LObj::CArray<float>> vectors;
	for (int j = 0; j < vectorCount; j++) {
		LObj::CArray<float>& vector = vectors.Append();
		vector.SetSize(readFloatVectorSize(archive));
		serializeFloatVector(archive, vector.GetPtr(), vector.Size());
		// All vectors must be as long as the first, since the copy into the weights below reads
		// them with one feature count.
		FeaturesTransformerTools::CheckArchive(archive, vector.Size() == vectors.First().Size());
	}
	offsets.SetSize(readFloatVectorSize(archive));
	serializeFloatVector(archive, offsets.GetPtr(), offsets.Size());
	const int featureCount = vectors.IsEmpty() ? 0 : vectors.First().Size();
	// An initialised transformer must match the counts of the base block, because Transform
	// indexes weights and offsets by them.
	if (IsInitialized()) {
		FeaturesTransformerTools::CheckArchive(archive, vectorCount == OutputFeaturesCount() &&
		                                                    offsets.Size() == vectorCount &&
		                                                    featureCount == InputFeaturesCount());
	}
	// Offsets without vectors are accepted here: that is the form a deinitialised transformer is
	// stored in.
	FeaturesTransformerTools::CheckArchive(archive, vectorCount == 0 || offsets.Size() == vectorCount);
	const int stride = paddedCount(vectorCount);
	weights.DeleteAll();
	// Filled with zeros at the padded size, the layout that Initialize makes; the loop then sets
	// only the real outputs.
	weights.Add(0.0, featureCount * stride);
	for (int j = 0; j < vectorCount; j++) {
		for (int f = 0; f < featureCount; f++) {
			weights[f * stride + j] = vectors[j][f];
		}
	}
}

} // namespace Image
