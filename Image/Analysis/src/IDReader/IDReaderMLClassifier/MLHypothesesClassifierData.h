#pragma once
// What the machine-learned hypotheses classifier stores in the document model: the trained model of
// the learning library and the feature layout it was trained on (the quality and geometry feature
// ids and the total of additional features).

#include <HypothesesClassifier.h>
#include <HypothesisFeaturesLayout.h>

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

// "Image.Analysis.IDReader.MlHypothesesClassifierData". New data has no model, no ids and the total
// -1 (none set).
class CMLHypothesesClassifierData : public IHypothesesClassifierData, public CHypothesisFeaturesLayout
{
public:
	// The model must be given.
	void SetClassifierModel(KelpML::IModel* model);
	// Null while none was set or loaded. Trained models are shared read-only.
	const LObj::CPtr<KelpML::IModel>& GetClassifierModel() const { return model; }

	// "Image.Analysis.IDReader.MlHypothesesClassifier".
	LObj::CUnicodeString GetClassifierClassName() const override;
	// Version 2: the model record, the quality ids, the geometry ids, the int32 total. Versions 1 and
	// 0 hold the model in the learning library's legacy format, and version 0 has no total (0). An id
	// out of its range is ERR_BAD_ARCHIVE when loading and, before anything is written, when storing.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<KelpML::IModel> model;
};

} // namespace Image::IDReader
