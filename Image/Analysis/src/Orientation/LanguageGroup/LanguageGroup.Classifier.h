#pragma once
// The language-group patch classifier: one network scores a 256 x 256 gray patch for each language
// group and for each text-size class, and gives two feature vectors for the page network.

#include "LanguageGroup.Preprocessor.h"

#include <Image/Cnn/Storage.h>

namespace Image::LanguageGroup {

class CClassifier
{
public:
	// "Image.PatchLanguageGroupsClassifier.cnnmodel", the calling thread's own copy.
	LObj::CPtr<Cnn::IStorage> GetClassificationNet() const;

	CPatchClassificationResult ClassifyPatch(const IImage* patch, Cnn::IStorage* net) const;
	CPatchClassificationResult ClassifyPatch(const IImage* patch) const;
	// All patches in one run; entry i of results receives the result of patch i.
	void ClassifyPatches(const LObj::CArray<LObj::CPtr<const IImage>>& patches, Cnn::IStorage* net,
	                     LObj::CArray<CClassifiedPatch>& results) const;
};

} // namespace Image::LanguageGroup
