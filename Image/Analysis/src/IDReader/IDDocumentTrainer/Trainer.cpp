/*
 * Trains a document model from marked images. Initialize binds the trainer to one model and must
 * come first; each AddImageWithMarkup then gathers field polygons in normalised page coordinates
 * and labelled hypotheses; TrainModel finally writes the location models and the classifier data
 * into the model. The markup transformer serves both the normalised mapping and the labelling, so
 * its locations hold only the latest mapping.
 */
#include "Trainer.h"

#include <HeuristicClassifierData.h>
#include <IDReaderUtils.h>
#include <LocationProcessor.h>
#include <MLHypothesesClassifierData.h>
#include <NaiveClassifier.h>

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Vector.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CTrainer, L"Image.Analysis.IDReader.DocumentReaderTrainer");

namespace {

// The generator's seed: the jitter continues one sequence over all images of a trainer.
constexpr unsigned int AugmentationSeed = 195948557;
// A corner moves by up to this share of the pages' mean width and height.
const float Jitter = 0.1f;

// The four learned types share one data class. Which of them is trained is told to the classifier
// later, through the training data made in trainClassifier.
LObj::CPtr<IHypothesesClassifierData> newClassifierData(THypothesesClassifier type)
{
	switch (static_cast<unsigned int>(type)) {
	case HC_GradientBoosting:
	case HC_OneVersusAllGradientBoosting:
	case HC_Linear:
	case HC_Svm:
		return LObj::CPtr<IHypothesesClassifierData>(new CMLHypothesesClassifierData);
	case HC_Heuristic:
		return LObj::CPtr<IHypothesesClassifierData>(
		    new CHeuristicClassifierData(CHeuristicParameters{35.0, 0.025, 0.5, 0.4}));
	case HC_Naive:
		return LObj::CPtr<IHypothesesClassifierData>(new CNaiveClassifierData);
	default:
		LOBJ_CHECK(false);
		return nullptr;
	}
}

int roundedDraw(KelpML::CRandom& random, double length)
{
	// For a mean width of 600 the draw lies between -60 and 60. It is rounded because page corners
	// have integer coordinates.
	return Cobalt::Geometry::Detail::RoundHalfAwayFromZero(random.Uniform(-Jitter, Jitter) * length);
}

} // namespace

CTrainer::CTrainer() : random(AugmentationSeed) {}

void CTrainer::Initialize(LObj::IObject* modelObject,
                          const IDocumentReaderTrainerConfig* trainerConfiguration)
{
	// A trainer serves one model: once an initialisation has succeeded, a second one is refused.
	LOBJ_CHECK(model == nullptr && classifierData == nullptr);
	LOBJ_CHECK(trainerConfiguration != nullptr && trainerConfiguration->IsCorrect());
	const LObj::CPtr<CDocumentModel> documentModel(dynamic_cast<CDocumentModel*>(modelObject));
	LOBJ_CHECK(documentModel != nullptr);

	const LObj::CPtr<IHypothesesClassifierData> data =
	    newClassifierData(trainerConfiguration->GetClassifierType());
	// The caller's model is changed here already. If a later step fails, it keeps this new data,
	// although the trainer's own members are still unset.
	documentModel->SetHypothesesClassifierData(data.Ptr());
	auto transformer = std::make_unique<CMarkupTransformer>(documentModel.Ptr());
	const LObj::CPtr<CProcessor> ownProcessor(new CProcessor);
	ownProcessor->Initialize(documentModel.Ptr());

	// Kept only now: a failed initialisation leaves a trainer that may be initialised again.
	configuration = trainerConfiguration->Duplicate();
	model = documentModel;
	classifierData = data;
	markupTransformer = std::move(transformer);
	processor = ownProcessor;
	fieldLocations.DeleteAll();
	// Indexed by class like the transformer's locations, so that AddImageWithMarkup can append
	// entry k to entry k.
	for (int k = 0; k < model->GetClassesCount(); k++) {
		fieldLocations.Add(new CFieldLocation);
	}
	hypothesesDump = new CHypothesesDump;
}

bool CTrainer::AddImageWithMarkup(const IImage* image, const CPageQuadrangles& pages,
                                  const LObj::CArray<CFieldSampleMarkup>& markup)
{
	LOBJ_CHECK(model != nullptr);
	LOBJ_CHECK(pages.Size() == model->GetPages().Size());
	markupTransformer->InitWithPagesForNormalising(pages);
	// False means that a marked point lies too far outside its page. The image is then turned down
	// before anything of it has been added to the trainer.
	if (!markupTransformer->ProcessMarkup(markup)) {
		return false;
	}
	const LObj::CPointerArray<CFieldLocation>& marked = markupTransformer->GetFieldLocations();
	LOBJ_CHECK(marked.Size() == fieldLocations.Size());
	// Set aside: labelling maps the same markup again, into the pixels of each dump's pages.
	LObj::CArray<CFieldLocation> normalised;
	for (int k = 0; k < marked.Size(); k++) {
		normalised.Add(*marked[k]);
	}
	LObj::CArray<LObj::CPtr<CImageHypothesesDump>> dumps;
	// Without an image the call still contributes field locations, but no hypotheses for the
	// classifier.
	if (image != nullptr) {
		generateImageDump(image, pages, markup, dumps);
	}

	// Nothing of the image is kept before every source has answered.
	for (int k = 0; k < normalised.Size(); k++) {
		fieldLocations[k]->Append(normalised[k]);
	}
	for (const LObj::CPtr<CImageHypothesesDump>& dump : dumps) {
		hypothesesDump->AddInformation(dump.Ptr());
	}
	return true;
}

Cobalt::CPair<double, double> CTrainer::TrainModel()
{
	LOBJ_CHECK(model != nullptr);
	trainFieldsModels();
	return trainClassifier();
}

void CTrainer::augmentPages(CPageQuadrangles& pages)
{
	if (pages.IsEmpty()) {
		return;
	}
	// The mean is taken over all pages, so their corners share one range of movement. Pages 400
	// and 600 wide give a mean of 500, and thus shifts of up to 50 pixels in x.
	CFSize mean;
	for (const LObj::CVector<LObj::CPoint, 4>& page : pages) {
		const CFSize size = Utils::CalcCropDestinationSize(
		    Utils::CFQuadrangle{CFPoint(page[0]), CFPoint(page[1]), CFPoint(page[2]), CFPoint(page[3])});
		mean.cx += size.cx / pages.Size();
		mean.cy += size.cy / pages.Size();
	}
	for (LObj::CVector<LObj::CPoint, 4>& page : pages) {
		for (int c = 0; c < 4; c++) {
			// Each draw advances the shared generator, x before y and corner by corner. Another
			// order would change this image's jitter, and an added or dropped draw that of all
			// later images.
			page[c].x += roundedDraw(random, mean.cx);
			page[c].y += roundedDraw(random, mean.cy);
		}
	}
}

void CTrainer::findIouFirstAndSecondMax(const IFieldHypothesis* hypothesis, double& best, double& second,
                                        int& bestClass) const
{
	const int page = hypothesis->GetPageIndex();
	LOBJ_CHECK(page != -1);
	const LObj::CVector<CFPoint, 4> q = hypothesis->GetQuadrangleOnPage();
	const CFPoint corners[] = {q[0], q[1], q[2], q[3]};
	// The transformer must at this moment hold the markup mapped into the pages of this
	// hypothesis's dump, as initDumpClasses arranges. Otherwise hull and polygons would be in
	// different coordinates.
	const CFieldOverlaps overlaps =
	    FindFieldOverlaps(markupTransformer->GetFieldLocations(), *model, page,
	                      Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(corners, 4));
	best = overlaps.Best;
	second = overlaps.Second;
	bestClass = overlaps.BestClass;
}

void CTrainer::generateImageDump(const IImage* image, const CPageQuadrangles& pages,
                                 const LObj::CArray<CFieldSampleMarkup>& markup,
                                 LObj::CArray<LObj::CPtr<CImageHypothesesDump>>& dumps)
{
	// The three sources are independent of each other. With all of them switched on, one image
	// gives up to three dumps, each labelled against its own page quadrangles.
	if (configuration->GetTrainOnCropMarkup()) {
		dumps.Add(processor->GetHypothesesDump(image, pages));
		initDumpClasses(dumps.Last().Ptr(), pages, markup);
	}
	if (configuration->GetTrainOnCropResult()) {
		// Receives the quadrangles of the crop. The markup must be mapped through these and not
		// through the marked pages, as the hypotheses lie in this crop.
		CPageQuadrangles found;
		const LObj::CPtr<CImageHypothesesDump> dump = processor->GetHypothesesDumpWithCrop(image, found);
		// None when a passport crop finds no spread.
		if (dump != nullptr) {
			initDumpClasses(dump.Ptr(), found, markup);
			dumps.Add(dump);
		}
	}
	if (configuration->GetTrainOnAugmentedCropMarkup()) {
		// A copy, as the caller's quadrangles are const. The markup itself is not jittered: it is
		// mapped through the same moved corners as the crop, so the two still line up.
		CPageQuadrangles jittered = pages;
		augmentPages(jittered);
		dumps.Add(processor->GetHypothesesDump(image, jittered));
		initDumpClasses(dumps.Last().Ptr(), jittered, markup);
	}
}

void CTrainer::initDumpClasses(CImageHypothesesDump* dump, const CPageQuadrangles& pages,
                               const LObj::CArray<CFieldSampleMarkup>& markup)
{
	const CImageContext* imageContext = dump->GetContext()->GetCurrentImageContext();
	LObj::CFastArray<CFSize, 2> sizes;
	for (int i = 0; i < imageContext->GetPagesCount(); i++) {
		const LObj::CSize size = imageContext->GetPageContext(i)->GetCroppedImageSize();
		sizes.Add(CFSize(size.cx, size.cy));
	}
	// Into the pixels of the cropped pages, where the hypotheses lie; no bounds to check there.
	markupTransformer->InitWithPages(pages, sizes);
	// The result can be ignored: false comes only from the bounds check, which InitWithPages has
	// switched off.
	markupTransformer->ProcessMarkup(markup);
	for (int j = 0; j < dump->GetHypothesesCount(); j++) {
		CFieldOverlaps overlaps;
		findIouFirstAndSecondMax(dump->GetHypothesis(j), overlaps.Best, overlaps.Second, overlaps.BestClass);
		dump->SetClass(j, LabelOf(overlaps));
	}
}

void CTrainer::trainFieldsModels()
{
	// Runs on across the pages in the order of the class table. With pages of 3 and 2 fields, the
	// second page has firstClass 5 and its field f = 1 is class 6.
	int fieldClass = 2;
	for (const LObj::CPtr<CPageModel>& page : model->GetPages()) {
		const LObj::CArray<LObj::CPtr<CFieldModel>>& fields = page->GetFields();
		const int firstClass = fieldClass;
		for (int f = 0; f < fields.Size(); f++, fieldClass++) {
			// Guards the numbering: if the table and this walk disagreed, a field would be trained
			// on the polygons of another.
			LOBJ_CHECK(model->GetFieldByClass(fieldClass) == fields[f]);
			LObj::CArray<Cobalt::Geometry::CFPolygon> others;
			// Only fields of the same page count as others, since the polygons are normalised to
			// their own page and those of different pages cannot be compared.
			for (int other = 0; other < fields.Size(); other++) {
				if (other != f) {
					others.Add(fieldLocations[firstClass + other]->GetPolygons());
				}
			}
			LocationProcessor::TrainField(fieldLocations[fieldClass]->GetPolygons(), others, fields.Size(),
			                              fields[f].Ptr());
		}
	}
}

Cobalt::CPair<double, double> CTrainer::trainClassifier()
{
	const CClassifierTrainingData data(
	    hypothesesDump.Ptr(), configuration->GetMainLog(), configuration->GetVerboseKelpMLLog(),
	    configuration->GetClassifierType(), configuration->GetTuneClassiferParams());
	const LObj::CPtr<IHypothesesClassifier> classifier =
	    FacadesDetail::CreateByName<IHypothesesClassifier>(classifierData->GetClassifierClassName().c_str());
	classifier->InitializeForTraining(processor->CreateClassifierConfiguration());
	classifier->LoadData(classifierData.Ptr());
	const Cobalt::CPair<double, double> result = classifier->Train(data);
	classifierData = classifier->StoreData();
	// StoreData may return a different object from the one that was loaded, so the model is
	// pointed at the result. Otherwise it could keep the data from before the training.
	model->SetHypothesesClassifierData(classifierData.Ptr());
	return result;
}

} // namespace Image::IDReader
