#pragma once
// Small operations shared by the reader's stages: the ID-1 aspect ratio, rounding and sizing of
// quadrangles, rectifying the part of an image a quadrangle encloses, and the class names and
// probability lists of training logs.
//
// Quadrangles run top-left, top-right, bottom-right, bottom-left: the top edge P0->P1, the bottom
// edge P3->P2, the left edge P0->P3, the right edge P1->P2.

#include <FieldClassificationResult.h>
#include <IDDocumentModel.h>

#include <Image/CoordinatesConverters.h>
#include <Image/IdentityDocumentPreprocessor.h>
#include <Image/Image.h>

#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader::Utils {

// Width / height of an ID-1 card.
inline constexpr double IDCardAspectRatio = IDWidthInch / IDHeightInch;

// The display names of classes 0 and 1.
inline constexpr const wchar_t* notFieldClassName = L"NotField";
inline constexpr const wchar_t* combinedClassName = L"Combined";

using CQuadrangle = LObj::CVector<LObj::CPoint, 4>;
using CFQuadrangle = LObj::CVector<CFPoint, 4>;

// Every coordinate rounded half away from zero.
CQuadrangle RoundQuadrangleCorners(const CFQuadrangle& quadrangle);

// Width: the mean of the top and bottom edges; height: the mean of the left and right edges. The
// integer form rounds both half away from zero.
LObj::CSize CalcCropDestinationSize(const CQuadrangle& quadrangle);
CFSize CalcCropDestinationSize(const CFQuadrangle& quadrangle);

// The quadrangle of the image mapped by a projective transformation onto an upright `size` image,
// corner 0 to its top-left and so on; the step is appended to the converter (null allowed). The
// image must be given and the size positive.
LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CQuadrangle& quadrangle, const LObj::CSize& size);
// Sized by CalcCropDestinationSize.
LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CQuadrangle& quadrangle);
// The corners rounded, sized by the rounded floating-point CalcCropDestinationSize.
LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CFQuadrangle& quadrangle);

// "NotField", "Combined" or the field's name, for a class of the model.
LObj::CUnicodeString GetClassNameForLogs(int classIndex, const CDocumentModel* model);
// "Name: 0.123" per class, joined by "; \n".
LObj::CUnicodeString GetProbabilitiesForLogs(const CFieldClassificationResult::CProbabilities& probabilities,
                                             const CDocumentModel* model);

} // namespace Image::IDReader::Utils
