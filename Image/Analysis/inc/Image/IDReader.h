#pragma once
// The identity-document reader: what the engine and the host tool share with it.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/PassportCropHypothesis.h>
#include <Image/Region.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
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

} // namespace IDReader

} // namespace Image
