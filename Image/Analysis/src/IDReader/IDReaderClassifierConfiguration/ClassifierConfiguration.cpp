/*
 * Gives a classifier checked access to its document model and generators.
 */
#include "ClassifierConfiguration.h"

#include <LObj/Errors.h>

namespace Image::IDReader {

CClassifierConfiguration::CClassifierConfiguration(
    const CDocumentModel* model, const LObj::CArray<LObj::CPtr<IFieldHypothesesGenerator>>& generators)
    : model(model), generators(generators)
{
	// Only the model is mandatory: the generator list may be empty, and GetGenerator then accepts
	// no index.
	LOBJ_CHECK(model != nullptr);
}

const CDocumentModel* CClassifierConfiguration::GetDocumentModel() const
{
	LOBJ_CHECK(model != nullptr);
	return model.Ptr();
}

IFieldHypothesesGenerator* CClassifierConfiguration::GetGenerator(int index) const
{
	LOBJ_CHECK(index >= 0 && index < generators.Size());
	return generators[index].Ptr();
}

} // namespace Image::IDReader
