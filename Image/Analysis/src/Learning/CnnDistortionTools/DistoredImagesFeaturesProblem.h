#pragma once
// A training problem of CNN features over labelled images, widened for small classes: every class
// with fewer members than the minimum gets copies of members drawn at random (seed 43), each copy
// randomly distorted; with rotations every vector is followed by the features of its image turned
// by 90, 180 and 270 degrees (vector 4j + r is turn r of position j). Classes and weights come from
// the source problem, one vector per image. Features are computed on the first request of the
// matrix, once; constructing the problem runs no network. Used by one thread at a time.

#include "CnnDistortionTransformer.h"

#include <CnnFeaturesExtractor.h>

#include <KelpML/Classic/Problem.h>

#include <LObj/Map.h>

namespace Image {

class CDistoredImagesFeaturesProblem : public KelpML::IProblem
{
public:
	// Every class of the source problem must have a member.
	CDistoredImagesFeaturesProblem(CCnnFeaturesExtractor* extractor,
	                               const LObj::CArray<LObj::CPtr<const IImage>>& images,
	                               const KelpML::IProblem* sourceProblem, int minimalClassSize,
	                               bool rotations);

	int GetClassCount() const override { return sourceProblem->GetClassCount(); }
	int GetFeatureCount() const override { return extractor->GetFeatureVectorSize(); }
	bool IsDiscreteFeature(int) const override { return false; }
	int GetVectorCount() const override;
	int GetClass(int index) const override;
	KelpML::CSparseFloatMatrixDesc GetMatrix() const override;
	double GetVectorWeight(int index) const override;
	KelpML::CSparseFloatVector GetVector(int index) const;

private:
	bool rotations;
	// The source image of each position.
	LObj::CArray<int> vectorMap;
	// The positions that hold a source image itself rather than a distorted copy.
	LObj::CHashTable<int> sourcePositions;
	LObj::CPtr<CCnnDistortionTransfromer> transformer;
	LObj::CPtr<CCnnDistortionTransfromerParams> transformerParams;
	LObj::CPtr<CCnnFeaturesExtractor> extractor;
	LObj::CArray<LObj::CPtr<const IImage>> images;
	LObj::CPtr<const KelpML::IProblem> sourceProblem;
	mutable KelpML::CSparseFloatMatrix featuresMatrix;

	// The source image of a vector of the problem.
	int sourceImageOf(int index) const;
	void fillFeaturesMatrix() const;
};

} // namespace Image
