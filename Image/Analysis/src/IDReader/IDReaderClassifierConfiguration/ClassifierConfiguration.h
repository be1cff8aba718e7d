#pragma once
// What a hypotheses classifier is set up with: the document model it classifies for and the
// initialised generators whose hypotheses it will see, in the order of the model's generator names.

#include <FieldHypotheses.h>
#include <IDDocumentModel.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image::IDReader {

class CClassifierConfiguration
{
public:
	// The model must be given; the generators are shared, the list copied. Copies share them too.
	CClassifierConfiguration(const CDocumentModel* model,
	                         const LObj::CArray<LObj::CPtr<IFieldHypothesesGenerator>>& generators);

	const CDocumentModel* GetDocumentModel() const;
	int GetGeneratorsCount() const { return generators.Size(); }
	// Generator i of [0, GetGeneratorsCount()).
	IFieldHypothesesGenerator* GetGenerator(int index) const;

private:
	LObj::CPtr<const CDocumentModel> model;
	LObj::CArray<LObj::CPtr<IFieldHypothesesGenerator>> generators;
};

} // namespace Image::IDReader
