#pragma once
// The identity-document reader: what the engine and the host tool share with it.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/PassportCropHypothesis.h>
#include <Image/Region.h>

#include <Cobalt.Geometry.Polygon.h>
#include <Cobalt.Pair.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/TextStream.h>
#include <LObj/Values.h>

namespace Image {

// How a reading went.
enum TIDReaderStatus : int
{
	IDRS_Ok = 0, // every field was handled
	// At least one multi-fragment field was left out: the text orientation of its fragments was not
	// settled.
	IDRS_UnsettledOrientation = 1,
	// Accepted when a stored result is loaded; nothing of the reader produces it.
	IDRS_Reserved = 2,
};

// One found field line of a reader result. Crops append their rectifying step to the converter (null
// allowed); a height of -1 keeps the quadrangle's own size, a positive one sets the output height
// (the width follows the quadrangle's proportions, at least 1), anything else is the internal error.
class IFieldInformation : public virtual LObj::IObject
{
public:
	virtual LObj::CUnicodeString GetName() const = 0;
	// On the image that was read.
	virtual CFPoint GetFCornerOnOriginal(TQuadrangleCorner corner) const = 0;
	// Rounded half away from zero.
	virtual LObj::CPoint GetCornerOnOriginal(TQuadrangleCorner corner) const = 0;
	// On the preview image.
	virtual CFPoint GetFCornerOnUiImage(TQuadrangleCorner corner) const = 0;
	virtual LObj::CPoint GetCornerOnUiImage(TQuadrangleCorner corner) const = 0;
	// The polygon of the rounded corners.
	virtual const IRegion* GetRegion() const = 0;
	virtual double GetConfidence() const = 0;
	// The field cut from the image that was read.
	virtual LObj::CPtr<IImage> CropByQuadrangle(int height,
	                                            ICompoundCoordinatesConverter* converter) const = 0;
};

// What the reader finds on one image, with the preview shown to a user (the UI image). Immutable.
class IIDReaderResult : public virtual LObj::IObject
{
public:
	virtual LObj::CUnicodeString GetDocumentName() const = 0;
	virtual int GetFieldsCount() const = 0;
	// Field i of [0, GetFieldsCount()), valid while the result lives.
	virtual const IFieldInformation* GetField(int index) const = 0;
	virtual TIDReaderStatus GetStatus() const = 0;
	// Images cut from the image that was read, by a quadrangle on it or on the preview (see
	// IFieldInformation for the height and the converter).
	virtual LObj::CPtr<IImage> CropByQuadrangleOnOriginal(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
	                                                      int height,
	                                                      ICompoundCoordinatesConverter* converter) const = 0;
	virtual LObj::CPtr<IImage> CropByQuadrangleOnUiImage(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
	                                                     int height,
	                                                     ICompoundCoordinatesConverter* converter) const = 0;
	virtual const IImage* GetUiImage() const = 0;
	virtual const IImage* GetOriginalImage() const = 0;
	// Writes the result to a storing archive (the reader's LoadResult reads it back).
	virtual void StoreTo(LObj::CArchive& archive) const = 0;
};

// The identity-document reader ("Image.Analysis.IDReader"): initialised with a document model, it
// reads images of that document. One call at a time.
class IIDReader : public virtual LObj::IObject
{
public:
	// Loads the model "IDReader/<name>.pat" and creates the plug-ins it names; may be repeated. After
	// a failure the reader reads nothing until an initialisation succeeds.
	virtual void Initialize(const LObj::CUnicodeString& modelName) = 0;
	// Finds the document's pages on the image (null when the image shows no passport spread the
	// model asks for) and reads them.
	virtual LObj::CPtr<IIDReaderResult> ProcessImage(const IImage* image) = 0;
	// Reads the pages given by their quadrangles on the image, one per page of the model, in order.
	virtual LObj::CPtr<IIDReaderResult>
	ProcessImage(const IImage* image,
	             const LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& pageQuadrangles) = 0;
	// A result stored by IIDReaderResult::StoreTo, on the images it was made from.
	virtual LObj::CPtr<IIDReaderResult> LoadResult(LObj::CArchive& archive, const IImage* original,
	                                               const IImage* uiImage) const = 0;
};

namespace IDReader {

// The layout of a document model (any stored value is held; the reader accepts only these two).
enum TIDDocumentType : int
{
	IDDT_IDCard = 0,   // an ID-1 card: exactly one page
	IDDT_Passport = 1, // a passport spread: exactly two pages
};

// The kind of classifier a training run builds.
enum THypothesesClassifier : int
{
	HC_GradientBoosting = 0, // gradient boosting over all classes at once
	HC_OneVersusAllGradientBoosting = 1,
	HC_Linear = 2, // linear, one versus all
	HC_Svm = 3,    // support vector machine, one versus all
	HC_Heuristic = 4,
	HC_Naive = 5,
};

// One page of a document model being described: its fields, in the order of the classes they get.
class IPageModelBuilder : public virtual LObj::IObject
{
public:
	// A new field of this page; its name must differ from those of the page's other fields, and the
	// multi-line flag needs the multi-fragment flag (several hypotheses may form the field).
	virtual void AddField(const LObj::CUnicodeString& name, bool isMultiLine, bool isMultiFragment) = 0;
	~IPageModelBuilder() override = default;
};

// The builder of an untrained document model ("Image.Analysis.IDReader.DocumentModelBuilder"): its
// pages with their fields and the hypothesis generators to run. The trainer learns the rest.
class IDocumentModelBuilder : public virtual LObj::IObject
{
public:
	// A new page of a name no earlier page has; fields may be added to it at any time before Build.
	virtual LObj::CPtr<IPageModelBuilder> AddPage(const LObj::CUnicodeString& name) = 0;
	// A registered class name of a hypothesis generator, kept in the order given (repeats too).
	virtual void AddHypothesesGeneratorClassName(const LObj::CUnicodeString& className) = 0;
	// The document model: at least one generator, one page for a card, two for a passport. May be
	// called again; models built by one builder share its field models.
	virtual LObj::CPtr<LObj::IObject> Build(const LObj::CUnicodeString& documentName,
	                                        TIDDocumentType type) = 0;
	~IDocumentModelBuilder() override = default;
};

// The settings of one training run ("Image.Analysis.IDReader.DocumentReaderTrainerConfig"). The
// streams belong to the caller, who keeps them alive for the run.
class IDocumentReaderTrainerConfig : public virtual LObj::IObject
{
public:
	// Progress and quality reports; required, never null.
	virtual void SetMainLog(LObj::CTextStream* log) = 0;
	virtual LObj::CTextStream* GetMainLog() const = 0;
	// The learning library's own log; null for none.
	virtual void SetVerboseKelpMLLog(LObj::CTextStream* log) = 0;
	virtual LObj::CTextStream* GetVerboseKelpMLLog() const = 0;
	// Hypotheses of the markup's page quadrangles (default on).
	virtual void SetTrainOnCropMarkup(bool enabled) = 0;
	virtual bool GetTrainOnCropMarkup() const = 0;
	// Hypotheses of the pages the reader's own crop finds (default on).
	virtual void SetTrainOnCropResult(bool enabled) = 0;
	virtual bool GetTrainOnCropResult() const = 0;
	// Hypotheses of the markup's page quadrangles with their corners jittered (default off).
	virtual void SetTrainOnAugmentedCropMarkup(bool enabled) = 0;
	virtual bool GetTrainOnAugmentedCropMarkup() const = 0;
	// Any value is kept; IsCorrect judges it.
	virtual void SetClassifierType(THypothesesClassifier type) = 0;
	virtual THypothesesClassifier GetClassifierType() const = 0;
	// Search the training parameters first: for the gradient-boosting kinds 0 and 1 only.
	virtual void SetTuneClassiferParams(bool enabled) = 0;
	virtual bool GetTuneClassiferParams() const = 0;
	// A main log, a known classifier kind, tuning only where allowed and at least one source.
	virtual bool IsCorrect() const = 0;
	// A new configuration of the same settings (the same streams), independent of this one.
	virtual LObj::CPtr<IDocumentReaderTrainerConfig> Duplicate() const = 0;
	~IDocumentReaderTrainerConfig() override = default;
};

// The marking of one field on one training image.
struct CFieldSampleMarkup
{
	// A field of the model's page PageIndex.
	LObj::CUnicodeString FieldName;
	// Kept empty: the region is the marking.
	Cobalt::Geometry::CPolygon Polygon;
	// The marked pixels in the training image's coordinates; required.
	LObj::CPtr<IRegion> Region;
	// The page of the model the field lies on; it also selects the page quadrangle of that index.
	int PageIndex = 0;
};

// The trainer of a document model ("Image.Analysis.IDReader.DocumentReaderTrainer"): fed marked-up
// training images, it learns where every field lies on its page and trains the hypotheses classifier
// the configuration names, writing both into the model it was given (which the caller then stores).
class IDocumentReaderTrainer : public virtual LObj::IObject
{
public:
	// Once per trainer. The model is an untrained model of the builder or a loaded one; it gets new
	// classifier data of the configured kind. The trainer keeps a duplicate of the configuration.
	virtual void Initialize(LObj::IObject* model, const IDocumentReaderTrainerConfig* configuration) = 0;
	// One training image (null: the markup feeds the field locations only) with the quadrangles of its
	// pages, in model order, corners top-left, top-right, bottom-right, bottom-left. False, keeping
	// nothing of the image, when a marked point lies outside the pages.
	virtual bool AddImageWithMarkup(const IImage* image,
	                                const LObj::CFastArray<LObj::CVector<LObj::CPoint, 4>, 2>& pages,
	                                const LObj::CArray<CFieldSampleMarkup>& markup) = 0;
	// Trains the field locations and the classifier from everything added so far; the classifier's
	// quality on its training hypotheses, and 0.
	virtual Cobalt::CPair<double, double> TrainModel() = 0;
	~IDocumentReaderTrainer() override = default;
};

} // namespace IDReader

// What a reader was initialised with, for a caller that checks its own input against the model (the
// host tool's page quadrangles): the reader implements it beside IIDReader. Both operations need a
// successful initialisation.
class IIDReaderModelInfo : public virtual LObj::IObject
{
public:
	virtual IDReader::TIDDocumentType GetDocumentType() const = 0;
	// The quadrangles ProcessImage takes: 1 for a card, 2 for a passport spread.
	virtual int GetPagesCount() const = 0;
};

} // namespace Image
