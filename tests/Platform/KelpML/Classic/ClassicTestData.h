#pragma once
// Synthetic problems and archive helpers shared by the classic-learning tests.

#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/Problem.h>
#include <KelpML/Classic/Random.h>

#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ClassicTestData {

// Points of `classCount` Gaussian blobs (unit deviation) with centres on a circle of the given radius
// in the first two features; further features are noise. Classes alternate.
inline LObj::CPtr<KelpML::CMemoryProblem> Blobs(int count, int classCount, double radius, unsigned seed,
                                                int featureCount = 2)
{
	KelpML::CRandom random(seed);
	LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(featureCount, classCount));
	for (int i = 0; i < count; i++) {
		const int classIndex = i % classCount;
		const double angle = 6.283185307179586 * classIndex / classCount;
		KelpML::CFloatVector vector(featureCount);
		for (int j = 0; j < featureCount; j++) {
			vector[j] = static_cast<float>(random.Normal(0, 1));
		}
		vector[0] += static_cast<float>(radius * std::cos(angle));
		vector[1] += static_cast<float>(radius * std::sin(angle));
		problem->Add(vector, 1.0, classIndex);
	}
	return problem;
}

// XOR: class 1 where the signs of the two features differ; points uniform in [-1, 1]², away from
// the axes by `gap`.
inline LObj::CPtr<KelpML::CMemoryProblem> Xor(int count, unsigned seed, double gap = 0.1)
{
	KelpML::CRandom random(seed);
	LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, 2));
	while (problem->GetVectorCount() < count) {
		KelpML::CFloatVector vector(2);
		vector[0] = static_cast<float>(random.Uniform(-1, 1));
		vector[1] = static_cast<float>(random.Uniform(-1, 1));
		if (std::fabs(vector[0]) < gap || std::fabs(vector[1]) < gap) {
			continue;
		}
		problem->Add(vector, 1.0, (vector[0] > 0) != (vector[1] > 0) ? 1 : 0);
	}
	return problem;
}

// The Bayes rule of the blobs (equal unit Gaussians): the nearest centre.
inline double NearestCentreAccuracy(const KelpML::IProblem& problem, int classCount, double radius)
{
	int right = 0;
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		const KelpML::CFloatVectorDesc row = problem.GetMatrix().GetRow(i);
		int best = 0;
		double bestDistance = 1e300;
		for (int c = 0; c < classCount; c++) {
			const double angle = 6.283185307179586 * c / classCount;
			const double dx = row.GetValue(0) - radius * std::cos(angle);
			const double dy = row.GetValue(1) - radius * std::sin(angle);
			if (dx * dx + dy * dy < bestDistance) {
				bestDistance = dx * dx + dy * dy;
				best = c;
			}
		}
		right += best == problem.GetClass(i) ? 1 : 0;
	}
	return static_cast<double>(right) / problem.GetVectorCount();
}

inline LObj::CArray<unsigned char> Store(LObj::CPtr<LObj::IObject> model)
{
	LObj::CMemoryFile file;
	LObj::CArchive archive(&file, LObj::CArchive::store);
	KelpML::SerializeModel(archive, model);
	archive.Close();
	return file.GetBuffer();
}

template <class T> LObj::CPtr<T> Load(const LObj::CArray<unsigned char>& bytes)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size());
	LObj::CArchive archive(&file, LObj::CArchive::load);
	LObj::CPtr<T> model;
	KelpML::SerializeModel(archive, model);
	return model;
}

// The model's preferred class of every vector of the problem.
inline std::vector<int> Decisions(const KelpML::IModel& model, const KelpML::IProblem& problem)
{
	std::vector<int> decisions;
	const KelpML::CSparseFloatMatrixDesc matrix = problem.GetMatrix();
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		KelpML::CClassificationResult result;
		LOBJ_CHECK(model.Classify(matrix.GetRow(i), result));
		decisions.push_back(result.PreferredClass);
	}
	return decisions;
}

inline double Accuracy(const std::vector<int>& decisions, const KelpML::IProblem& problem)
{
	int right = 0;
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		right += decisions[i] == problem.GetClass(i) ? 1 : 0;
	}
	return static_cast<double>(right) / problem.GetVectorCount();
}

// The model classifies every vector of the problem exactly as after a trip through its archive.
inline void ExpectSameAfterReload(const LObj::CPtr<KelpML::IModel>& model, const KelpML::IProblem& problem)
{
	const LObj::CPtr<KelpML::IModel> loaded = Load<KelpML::IModel>(Store(model.Ptr()));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(KelpML::GetModelName(*loaded), KelpML::GetModelName(*model));
	const KelpML::CSparseFloatMatrixDesc matrix = problem.GetMatrix();
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		KelpML::CClassificationResult before;
		KelpML::CClassificationResult after;
		ASSERT_TRUE(model->Classify(matrix.GetRow(i), before));
		ASSERT_TRUE(loaded->Classify(matrix.GetRow(i), after));
		ASSERT_EQ(before.PreferredClass, after.PreferredClass) << i;
		ASSERT_EQ(before.Probabilities.Size(), after.Probabilities.Size());
		for (int c = 0; c < before.Probabilities.Size(); c++) {
			ASSERT_EQ(before.Probabilities[c].GetValue(), after.Probabilities[c].GetValue()) << i;
		}
	}
}

} // namespace ClassicTestData
