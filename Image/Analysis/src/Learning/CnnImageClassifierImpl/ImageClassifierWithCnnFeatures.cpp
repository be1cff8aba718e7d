/*
 * Classifies an image by running the model's extractor and passing the features to the model's
 * classifier, or takes features worked out beforehand and skips the extraction. The two calls that
 * fill a list of results meet in score; the one with a precision asks a calibrated classifier for
 * a single answer. Initialize must come first, as usedModel fails without a model.
 */
#include "ImageClassifierWithCnnFeatures.h"

#include "CnnFeaturesExtractorWrapper.h"

#include <CalibratedClassifierModel.h>

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CImageClassifierWithCnnFeatures, L"Image.ImageClassifierWithCnnFeatures");

void CImageClassifierWithCnnFeatures::Initialize(const IImageClassifierModelWithCnnFeatures* newModel)
{
	LOBJ_CHECK(newModel != nullptr);
	// The methods here need this class's getters for the extractor and the classifier, so a model
	// of another class is refused.
	const auto* typed = dynamic_cast<const CModelForClassifierWithCnnFeatures*>(newModel);
	LOBJ_CHECK(typed != nullptr);
	model = typed;
}

void CImageClassifierWithCnnFeatures::ClassifyImage(const IImage* image, LObj::CArray<CResult>& results)
{
	score(usedModel().GetFeaturesExtractor()->ExtractFeatures(image), results);
}

LObj::CPtr<IImageCnnFeaturesCalculator> CImageClassifierWithCnnFeatures::GetImageCnnFeaturesCalculator() const
{
	return new CCnnFeaturesExtractorWrapper(usedModel().GetFeaturesExtractor());
}

void CImageClassifierWithCnnFeatures::ClassifyImage(const LObj::CArray<double>& features,
                                                    LObj::CArray<CResult>& results)
{
	// Values are matched to the classifier by index alone, so the array must have the extractor's
	// length.
	LOBJ_CHECK(features.Size() == usedModel().GetFeaturesExtractor()->GetFeatureVectorSize());
	KelpML::CSparseFloatVector vector;
	for (int i = 0; i < features.Size(); i++) {
		vector.SetAt(i, static_cast<float>(features[i]));
	}
	score(vector, results);
}

void CImageClassifierWithCnnFeatures::ClassifyImage(const IImage* image, int precision, CResult& result)
{
	const KelpML::CSparseFloatVector features = usedModel().GetFeaturesExtractor()->ExtractFeatures(image);
	// usedModel has already checked model above. A classifier that is not calibrated fails here,
	// after the extraction.
	const auto* calibrated = dynamic_cast<const CCalibratedClassifierModel*>(model->GetClassificationModel());
	LOBJ_CHECK(calibrated != nullptr);
	KelpML::CClassificationResult classification;
	if (calibrated->ClassifyEx(precision, features, classification)) {
		result = CResult(classification.Probabilities[classification.PreferredClass].GetValue(),
		                 model->GetUserLabel(classification.PreferredClass));
	} else {
		// Label -1 with confidence 0 means no answer at this precision; callers must test for it
		// before using the label.
		result = CResult(0.0, -1);
	}
}

const CModelForClassifierWithCnnFeatures& CImageClassifierWithCnnFeatures::usedModel() const
{
	LOBJ_CHECK(model != nullptr);
	return *model;
}

// Reads model without a check, so callers go through usedModel first. Results come in class index
// order and are not sorted by score.
void CImageClassifierWithCnnFeatures::score(const KelpML::CSparseFloatVector& features,
                                            LObj::CArray<CResult>& results) const
{
	results.DeleteAll();
	const KelpML::IModel* classifier = model->GetClassificationModel();
	// Model i tells class i from the rest, so i serves as the class index. The scores come from
	// separate classifications and need not add up to 1: 0.9, 0.4 and 0.1 are passed on as they
	// are.
	if (const auto* oneVersusAll = dynamic_cast<const KelpML::IOneVersusAllModel*>(classifier)) {
		const LObj::CArray<LObj::CPtr<KelpML::IModel>>& models = oneVersusAll->GetModels();
		for (int i = 0; i < models.Size(); i++) {
			KelpML::CClassificationResult classification;
			LOBJ_CHECK(models[i]->Classify(features, classification));
			// A two-class model of the classic library gives class 0 (the rest) first, then its class.
			results.Add(CResult(classification.Probabilities[1].GetValue(), model->GetUserLabel(i)));
		}
		return;
	}
	KelpML::CClassificationResult classification;
	classifier->Classify(features, classification);
	for (int i = 0; i < classification.Probabilities.Size(); i++) {
		results.Add(CResult(classification.Probabilities[i].GetValue(), model->GetUserLabel(i)));
	}
}

} // namespace Image
