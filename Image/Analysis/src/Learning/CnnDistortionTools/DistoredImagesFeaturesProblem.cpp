/*
 * Presents images as a classification problem whose vectors are computed by a network when first
 * needed. The constructor lays out positions, each naming a source image, and marks those that
 * stand for the image itself. Class and weight queries go through that layout to the source
 * problem, while the matrix is filled by walking the positions in the same order. The layout and
 * the row order must therefore change together.
 */
#include "DistoredImagesFeaturesProblem.h"

#include "CnnRotatedImagesFeatures.h"

#include <ImageServicesFacades.h>

#include <KelpML/Classic/Random.h>

namespace Image {

CDistoredImagesFeaturesProblem::CDistoredImagesFeaturesProblem(
    CCnnFeaturesExtractor* extractor, const LObj::CArray<LObj::CPtr<const IImage>>& sourceImages,
    const KelpML::IProblem* sourceProblem, int minimalClassSize, bool rotations)
    : rotations(rotations), extractor(extractor), images(sourceImages), sourceProblem(sourceProblem)
{
	LOBJ_CHECK(extractor != nullptr && sourceProblem != nullptr);
	LOBJ_CHECK(!images.IsEmpty() && images.Size() == sourceProblem->GetVectorCount());
	// Positions are grouped by class, not kept in image order. With classes 0, 1, 0 and a minimum
	// of 3, class 0 holds images 0 and 2 plus one random copy, and class 1 holds image 1 three
	// times. If the copy is of image 2, vectorMap is 0 2 2 1 1 1 and sourcePositions is 0, 1, 3.
	LObj::CArray<LObj::CArray<int>> classMembers;
	classMembers.SetSize(sourceProblem->GetClassCount());
	for (int i = 0; i < images.Size(); i++) {
		classMembers[sourceProblem->GetClass(i)].Add(i);
	}
	KelpML::CRandom random(43);
	for (LObj::CArray<int>& members : classMembers) {
		const int memberCount = members.Size();
		// An empty class would leave nothing to draw copies from.
		LOBJ_CHECK(memberCount > 0);
		for (int added = memberCount; added < minimalClassSize; added++) {
			// The range stops at the original members, so copies added earlier do not raise the
			// chance of an image.
			members.Add(members[random.UniformInt(0, memberCount - 1)]);
		}
		for (int k = 0; k < members.Size(); k++) {
			if (k < memberCount) {
				sourcePositions.Add(vectorMap.Size());
			}
			vectorMap.Add(members[k]);
		}
	}
	transformerParams = FacadesDetail::CreateByName<CCnnDistortionTransfromerParams>(
	    L"Image.Analysis.CnnDistortionImageTransformerParamsClass");
	transformer = FacadesDetail::CreateByName<CCnnDistortionTransfromer>(
	    L"Image.Analysis.CnnDistortionImageTransformerClass");
}

int CDistoredImagesFeaturesProblem::GetVectorCount() const
{
	return rotations ? 4 * vectorMap.Size() : vectorMap.Size();
}

int CDistoredImagesFeaturesProblem::GetClass(int index) const
{
	return sourceProblem->GetClass(sourceImageOf(index));
}

double CDistoredImagesFeaturesProblem::GetVectorWeight(int index) const
{
	return sourceProblem->GetVectorWeight(sourceImageOf(index));
}

KelpML::CSparseFloatMatrixDesc CDistoredImagesFeaturesProblem::GetMatrix() const
{
	// No rows means not computed yet; the constructor refuses an empty image list, so a filled
	// matrix has rows.
	if (featuresMatrix.GetHeight() == 0) {
		fillFeaturesMatrix();
	}
	return featuresMatrix.GetDesc();
}

KelpML::CSparseFloatVector CDistoredImagesFeaturesProblem::GetVector(int index) const
{
	const KelpML::CFloatVectorDesc row = GetMatrix().GetRow(index);
	KelpML::CSparseFloatVector vector;
	for (int i = 0; i < row.Size; i++) {
		// A dense row has no index list, so the place of the value is its index.
		vector.SetAt(row.IsDense() ? i : row.Indexes[i], row.Values[i]);
	}
	return vector;
}

int CDistoredImagesFeaturesProblem::sourceImageOf(int index) const
{
	// With rotations four vectors share a position: vector 6 is position 1, turn 2. The sign is
	// checked on the index itself, since -3 / 4 is 0 in C++ and would pass as a position.
	const int position = rotations ? index / 4 : index;
	LOBJ_CHECK(index >= 0 && position < vectorMap.Size());
	return vectorMap[position];
}

void CDistoredImagesFeaturesProblem::fillFeaturesMatrix() const
{
	featuresMatrix = KelpML::CSparseFloatMatrix(GetFeatureCount());
	for (int position = 0; position < vectorMap.Size(); position++) {
		LObj::CPtr<const IImage> image = images[vectorMap[position]];
		if (!sourcePositions.Has(position)) {
			image = transformer->TransformImage(image.Ptr(), transformerParams.Ptr(), nullptr);
		}
		featuresMatrix.AddRow(extractor->ExtractFeatures(image.Ptr()).GetDesc());
		if (rotations) {
			LObj::CArray<KelpML::CSparseFloatVector> turns;
			// The turns are made from the image as distorted above, so the four rows of a position
			// show the same distortion.
			CCnnRotatedImagesFeatures().GetRotatedImagesFeatures(image.Ptr(), extractor.Ptr(), turns);
			for (const KelpML::CSparseFloatVector& turn : turns) {
				featuresMatrix.AddRow(turn.GetDesc());
			}
		}
	}
}

} // namespace Image
