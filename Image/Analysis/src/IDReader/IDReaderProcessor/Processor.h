#pragma once
// The identity-document reader ("Image.Analysis.IDReader"): initialised with a document model, it
// finds the document's pages on every image (the default crop for a card, the passport crop for a
// spread, or the caller's quadrangles), cuts each page out, lets the model's generators propose text
// hypotheses on the pages, classifies them, assigns them to the fields and joins the fragments into
// field lines. It also makes the hypotheses dumps of training images. One call at a time.

#include <ClassifierConfiguration.h>
#include <ClassifierTrainingData.h>
#include <FieldHypotheses.h>
#include <HypothesesClassifier.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>

#include <Image/DocumentCrop.h>
#include <Image/IDReader.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CProcessor : public IIDReader, public IIDReaderModelInfo
{
public:
	using CPageQuadrangles = LObj::CFastArray<LObj::CVector<LObj::CPoint, 4>, 2>;

	// IIDReader
	void Initialize(const LObj::CUnicodeString& modelName) override;
	LObj::CPtr<IIDReaderResult> ProcessImage(const IImage* image) override;
	LObj::CPtr<IIDReaderResult>
	ProcessImage(const IImage* image,
	             const LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& pageQuadrangles) override;
	LObj::CPtr<IIDReaderResult> LoadResult(LObj::CArchive& archive, const IImage* original,
	                                       const IImage* uiImage) const override;

	// IIDReaderModelInfo
	IDReader::TIDDocumentType GetDocumentType() const override;
	int GetPagesCount() const override;

	// The model must be given and hold classifier data.
	void Initialize(const CDocumentModel* model);
	CClassifierConfiguration CreateClassifierConfiguration() const;
	// The hypotheses of the pages given by their corners, with a context of their own. The generators
	// stay bound to that context until the next ProcessImage.
	LObj::CPtr<CImageHypothesesDump> GetHypothesesDump(const IImage* image,
	                                                   const CPageQuadrangles& pageQuadrangles);
	// The same on the pages the document's crop finds, whose quadrangles are appended to the empty
	// array; no dump when no passport is found.
	LObj::CPtr<CImageHypothesesDump> GetHypothesesDumpWithCrop(const IImage* image,
	                                                           CPageQuadrangles& pageQuadrangles);

private:
	bool isInitialized = false;
	LObj::CPtr<const CDocumentModel> model;
	LObj::CPtr<CContext> context;
	LObj::CArray<LObj::CPtr<IFieldHypothesesGenerator>> generators;
	LObj::CPtr<IHypothesesClassifier> classifier;
	// The page size every generator expects; (0, 0) when they do not agree or expect none.
	LObj::CSize expectedPageSize;
	bool cutsToExpectedSize = false;
	// False after a dump, whose context the generators were bound to.
	bool generatorsOnOwnContext = false;

	void checkReady(const IImage* image) const;
	void bindGenerators(CContext* target);
	static void startImage(CContext& target, const IImage* image);
	// False when no passport is found.
	bool cropImage(CContext& target) const;
	void cropCard(CContext& target) const;
	bool cropPassport(CContext& target) const;
	void addPageByHypothesis(const ICropHypothesis* hypothesis, const ICrop* crop, CContext& target) const;
	void addPageByCorners(const LObj::CVector<LObj::CPoint, 4>& quadrangle, const LObj::IObject* source,
	                      CContext& target) const;
	LObj::CPtr<IImage> cutPage(const IImage* original, ICompoundCoordinatesConverter* converter,
	                           const LObj::CVector<LObj::CPoint, 4>& quadrangle) const;
	void generateHypotheses(CFieldHypotheses& hypotheses) const;
	LObj::CPtr<IIDReaderResult> processCroppedImage();
	LObj::CPtr<CImageHypothesesDump> generateDump(const CContext* dumpContext) const;
};

} // namespace Image::IDReader
