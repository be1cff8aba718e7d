#pragma once
// The trainer of a document model ("Image.Analysis.IDReader.DocumentReaderTrainer"). Of every training
// image it keeps the marked field areas in normalised page coordinates, for the location models, and
// the hypotheses its own reader processor finds on the image, each labelled with the field it overlaps
// (from up to three sources: the markup's page quadrangles, the reader's own crop, the quadrangles
// jittered); TrainModel trains the location models and the classifier into the model.

#include "FieldLocation.h"

#include <ClassifierTrainingData.h>
#include <HypothesesClassifier.h>
#include <IDDocumentModel.h>
#include <Processor.h>

#include <Image/IDReader.h>
#include <Image/ImageTransformationServices.h>

#include <KelpML/Classic/Random.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image::IDReader {

class CTrainer : public IDocumentReaderTrainer
{
public:
	using CPageQuadrangles = LObj::CFastArray<LObj::CVector<LObj::CPoint, 4>, 2>;

	// Maps the markup of an image through the projective matrices of its page quadrangles onto
	// rectangles of given sizes, per class of the model.
	class CMarkupTransformer
	{
	public:
		explicit CMarkupTransformer(const CDocumentModel* model);

		// One matrix per page onto (0, 0)-(w, h) of its size; clears the locations and switches the
		// bounds check off. A degenerate quadrangle (corners that coincide or lie on one line) and
		// unequal counts are internal errors.
		void InitWithPages(const CPageQuadrangles& pages, const LObj::CFastArray<CFSize, 2>& sizes);
		// Onto the unit square, with the bounds check on.
		void InitWithPagesForNormalising(const CPageQuadrangles& pages);
		// False when the bounds check is on and a mapped point lies outside -0.05 ... 1.05.
		bool ProcessMarkup(const LObj::CArray<CFieldSampleMarkup>& markup);
		// Of the last processed markup, one per class of the model.
		const LObj::CPointerArray<CFieldLocation>& GetFieldLocations() const { return fieldLocations; }

	private:
		LObj::CPtr<IImageTransformationServices> transformationServices;
		LObj::CPtr<const CDocumentModel> model;
		// 3 x 3, row by row.
		LObj::CFastArray<LObj::CVector<double, 9>, 2> pageMatrices;
		LObj::CPointerArray<CFieldLocation> fieldLocations;
		bool checksBounds = false;
		CFPoint sourceQuadrangle[4];
		CFPoint targetQuadrangle[4];
		LObj::CFastArray<CFSize, 2> pageSizes;
		LObj::CArray<LObj::CPtr<IRegion>> parts;
		LObj::CArray<LObj::CPoint> partPoints;
		LObj::CArray<CFPoint> mappedPoints;

		// The first field class of the entry's page and name; -1 for none.
		int classOf(const CFieldSampleMarkup& entry) const;
	};

	CTrainer();

	// IDocumentReaderTrainer
	void Initialize(LObj::IObject* model, const IDocumentReaderTrainerConfig* configuration) override;
	bool AddImageWithMarkup(const IImage* image, const CPageQuadrangles& pages,
	                        const LObj::CArray<CFieldSampleMarkup>& markup) override;
	Cobalt::CPair<double, double> TrainModel() override;

	// What has been accumulated, for the tests: one location per class, all labelled image dumps.
	const LObj::CPointerArray<CFieldLocation>& GetFieldLocations() const { return fieldLocations; }
	const CHypothesesDump* GetHypothesesDump() const { return hypothesesDump.Ptr(); }
	const IHypothesesClassifierData* GetClassifierData() const { return classifierData.Ptr(); }

	// Every corner moved by rounded draws of +-10 % of the pages' mean width and height.
	void augmentPages(CPageQuadrangles& pages);
	// The best and second-best IoU of the hypothesis with the fields of its page, and the best class
	// (-1 when no field overlaps), against the transformer's current locations.
	void findIouFirstAndSecondMax(const IFieldHypothesis* hypothesis, double& best, double& second,
	                              int& bestClass) const;

private:
	LObj::CPtr<IDocumentReaderTrainerConfig> configuration;
	LObj::CPtr<CDocumentModel> model;
	LObj::CPointerArray<CFieldLocation> fieldLocations;
	LObj::CPtr<CHypothesesDump> hypothesesDump;
	LObj::CPtr<IHypothesesClassifierData> classifierData;
	KelpML::CRandom random;
	LObj::CPtr<CProcessor> processor;
	std::unique_ptr<CMarkupTransformer> markupTransformer;

	void generateImageDump(const IImage* image, const CPageQuadrangles& pages,
	                       const LObj::CArray<CFieldSampleMarkup>& markup,
	                       LObj::CArray<LObj::CPtr<CImageHypothesesDump>>& dumps);
	void initDumpClasses(CImageHypothesesDump* dump, const CPageQuadrangles& pages,
	                     const LObj::CArray<CFieldSampleMarkup>& markup);
	void trainFieldsModels();
	Cobalt::CPair<double, double> trainClassifier();
};

} // namespace Image::IDReader
