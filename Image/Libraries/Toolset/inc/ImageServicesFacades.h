/*
 * Turns a plain function call into one run of a transformer chosen by a string. Callers' arguments
 * take one of two routes: ApplyWith creates and fills a parameter object, while Apply receives a
 * ready one, or null for operations without settings. The routes meet in CreateAlgorithm, which
 * ties transformer name and parameters together, and end in IImageTransformer::TransformImage,
 * whose result is returned unchanged. Settings must be in place before that call, so they are
 * written first. These functions keep no state between calls. Names are plain strings, so a
 * misspelt one compiles and shows up at run time.
 */
#pragma once
// The image-service facades: image operations of the engine's image services behind calls with
// plain arguments. Each creates the parameter object and the algorithm by registered name, has the
// transformer named by the algorithm make the new image and hands the compound converter (null
// allowed) to the transformer, which appends its own step. The factories create the engine's
// service objects by name. An unknown name or an object without the expected interface raises
// the internal error.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/ImageServices.h>
#include <Image/ImageTransformer.h>
#include <Image/Region.h>
#include <Image/TransformerParams.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <string_view>

namespace Image {

namespace FacadesDetail {

// The object registered under the name, as the interface; the internal error when there is none
// or it lacks the interface.
template <class T> LObj::CPtr<T> CreateByName(std::wstring_view name)
{
	const LObj::CPtr<LObj::IObject> object = LObj::DoCreateObject(name, LObj::GetCurrentModuleHandle());
	// dynamic_cast of a null pointer gives null, so a name that produced no object and an object
	// of the wrong interface both arrive at the check below as null. The cast is also a
	// cross-check of the string against T, which the compiler cannot relate to each other.
	T* typed = dynamic_cast<T*>(object.Ptr());
	LOBJ_CHECK(typed != nullptr);
	// The returned pointer takes its own reference while `object` still holds one. `object` is
	// released only after the return value is built, so the new object does not lose its last
	// reference in between.
	return LObj::CPtr<T>(typed);
}

// The interface of a created object, checked before use.
template <class T> T* Use(const LObj::CPtr<T>& object)
{
	// The result is a borrowed pointer without a reference of its own. The CPtr passed in must
	// stay alive for as long as the pointer is used, which is why callers keep it in a named
	// local.
	LOBJ_CHECK(object != nullptr);
	return object.Ptr();
}

} // namespace FacadesDetail

// Factories.
inline LObj::CPtr<IImageServices> CreateImageServices()
{
	return FacadesDetail::CreateByName<IImageServices>(L"Image.ImageServices");
}
// This and its neighbours are full definitions in a header, so they need `inline` to be included
// from several source files without duplicate symbols. The templates above do not need the
// keyword.
inline LObj::CPtr<ICompoundCoordinatesConverter> CreateConverter()
{
	return FacadesDetail::CreateByName<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
}
inline LObj::CPtr<ICoordinatesConvertersCreator> CreateConvertersCreator()
{
	return FacadesDetail::CreateByName<ICoordinatesConvertersCreator>(L"Image.CoordinatesConvertersCreator");
}
inline LObj::CPtr<IRegion> CreateRegion()
{
	return FacadesDetail::CreateByName<IRegion>(L"Image.Region");
}
inline LObj::CPtr<IImagesCreator> ImageCreator()
{
	return FacadesDetail::CreateByName<IImagesCreator>(L"Image.ImagesCreator");
}

// A new algorithm ("Image.AlgorithmClass") naming the transformer, with the parameters (null allowed).
inline LObj::CPtr<IAlgorithm> CreateAlgorithm(const LObj::CUnicodeString& transformerClassName,
                                              const LObj::IObject* params)
{
	const LObj::CPtr<IAlgorithm> algorithm = FacadesDetail::CreateByName<IAlgorithm>(L"Image.AlgorithmClass");
	IAlgorithm* usable = FacadesDetail::Use(algorithm);
	// The name is stored without being looked up in this function. Nothing here ties it to the
	// type of `params` either: each caller has to pair a transformer with the parameter class it
	// expects.
	usable->SetTransformerClassName(transformerClassName);
	usable->SetParams(params);
	return algorithm;
}

namespace FacadesDetail {

// The common last step of the facades. `image` and `converter` are passed on as given, with no
// null check at this level, and `params` may be null for a transformer that is run without
// settings.
inline LObj::CPtr<IImage> Apply(const IImage* image, std::wstring_view transformer,
                                const LObj::IObject* params, ICompoundCoordinatesConverter* converter)
{
	const LObj::CPtr<IAlgorithm> algorithm = CreateAlgorithm(LObj::CUnicodeString(transformer), params);
	// `algorithm` is a local, so it holds its reference until TransformImage has returned; the raw
	// pointer passed here is valid for the whole call.
	return IImageTransformer::TransformImage(image, algorithm.Ptr(), converter);
}

// Creates the parameter object, lets `set` fill it, and applies the transformer with it; the
// algorithm is released before the parameters.
template <class TParams, class Set>
LObj::CPtr<IImage> ApplyWith(const IImage* image, std::wstring_view paramsName, std::wstring_view transformer,
                             ICompoundCoordinatesConverter* converter, Set set)
{
	// TParams cannot be deduced and must be written at the call, as in ApplyWith<IStretchParams>,
	// while Set is deduced from the lambda. Nothing checks that `paramsName` belongs to TParams
	// until CreateByName casts the object.
	const LObj::CPtr<TParams> params = CreateByName<TParams>(paramsName);
	set(*Use(params));
	// The algorithm lives inside Apply and `params` lives here, which gives the release order
	// stated above. The cast is a plain upcast to the base interface, the form in which an
	// algorithm accepts parameters of any class.
	return Apply(image, transformer, static_cast<const LObj::IObject*>(params.Ptr()), converter);
}

} // namespace FacadesDetail

inline LObj::CPtr<IImage> ConvertToGrayImage(const IImage* image, ICompoundCoordinatesConverter* converter)
{
	// Shares its parameter class with ConvertToBWImage; the transformer name makes the difference.
	// The conversion method is set explicitly, so the result does not depend on what a newly
	// created object holds, and the binarization threshold is left as created.
	return FacadesDetail::ApplyWith<IColorityConversionParams>(
	    image, L"Image.ColorityConversionParams", L"Image.ColorityConversionToGrayTransformer", converter,
	    [](IColorityConversionParams& p) { p.SetConversionMethod(0); });
}

inline LObj::CPtr<IImage> ConvertToBWImage(const IImage* image, uint8_t threshold,
                                           ICompoundCoordinatesConverter* converter)
{
	// Sets just the threshold, 0 to 255 by its type. The conversion method stays as the new
	// parameter object has it, unlike in ConvertToGrayImage, which sets it.
	return FacadesDetail::ApplyWith<IColorityConversionParams>(
	    image, L"Image.ColorityConversionParams", L"Image.ColorityConversionToRLETransformer", converter,
	    [threshold](IColorityConversionParams& p) { p.SetBinarizationThreshold(threshold); });
}

inline LObj::CPtr<IImage> ConvertToColorImage(const IImage* image, ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.ColorityConversionToRGBTransformer", nullptr, converter);
}

inline LObj::CPtr<IImage> StretchImage(const IImage* image, const LObj::CSize& size, int horizontalResolution,
                                       int verticalResolution, TStretchMethod method,
                                       ICompoundCoordinatesConverter* converter)
{
	// Capturing by reference works because ApplyWith calls the lambda before it returns and does
	// not store it. A version that kept the lambda for later would leave references to dead
	// arguments.
	return FacadesDetail::ApplyWith<IStretchParams>(
	    image, L"Image.StretchParams", L"Image.StretchTransformer", converter, [&](IStretchParams& p) {
		    p.SetTargetSize(size, horizontalResolution, verticalResolution);
		    p.SetStretchMethod(method);
	    });
}

// The two overloads differ in argument count, six against four, so a whole number such as 2 given
// as the scale still arrives here and becomes 2.0. No resolution is passed on this path.
inline LObj::CPtr<IImage> StretchImage(const IImage* image, double scale, TStretchMethod method,
                                       ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IStretchParams>(
	    image, L"Image.StretchParams", L"Image.StretchTransformer", converter, [&](IStretchParams& p) {
		    p.SetScale(scale);
		    p.SetStretchMethod(method);
	    });
}

// Takes a parameter object prepared by the caller, who keeps ownership. A null pointer stays null
// through the upcast and reaches the algorithm as missing parameters.
inline LObj::CPtr<IImage> RotateImage(const IImage* image, const IImageRotationParams* params,
                                      ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.RotationalImageTransformer",
	                            static_cast<const LObj::IObject*>(params), converter);
}

inline LObj::CPtr<IImage> RotateImage(const IImage* image, const LObj::rational& angle,
                                      const CColorValue& fillColor, ICompoundCoordinatesConverter* converter)
{
	// Does by hand what ApplyWith does, so that it can finish in the overload above and the
	// transformer's name is written in one place. The local `params` keeps the object alive until
	// that call returns.
	const LObj::CPtr<IImageRotationParams> params =
	    FacadesDetail::CreateByName<IImageRotationParams>(L"Image.RotationParams");
	IImageRotationParams* usable = FacadesDetail::Use(params);
	usable->SetAngle(angle);
	usable->SetFillColor(fillColor);
	// Three arguments select the parameter-object overload, so this is not a recursive call.
	return RotateImage(image, usable, converter);
}

inline LObj::CPtr<IImage> CutImage(const IImage* image, const LObj::CRect& rect,
                                   ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<ICutRectParams>(image, L"Image.CutRectParams",
	                                                L"Image.CutRectTransformer", converter,
	                                                [&](ICutRectParams& p) { p.SetRect(rect); });
}

inline LObj::CPtr<IImage> MirrorImage(const IImage* image, TMirrorType type,
                                      ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IMirrorParams>(image, L"Image.MirrorParams", L"Image.MirrorTransformer",
	                                               converter,
	                                               [type](IMirrorParams& p) { p.SetMirrorType(type); });
}

inline LObj::CPtr<IImage> EqualizeBrightnessOnImage(const IImage* image, TBrightnessEqualizationType type,
                                                    ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IBrightnessEqualizationParams>(
	    image, L"Image.BrightnessEqualizationParams", L"Image.BrightnessEqualizationTransformer", converter,
	    [type](IBrightnessEqualizationParams& p) { p.SetEqualizationType(type); });
}

inline LObj::CPtr<IImage> CorrectBrightnessContrast(const IImage* image,
                                                    const IBrightnessContrastCorrectionParams* params,
                                                    ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.BrightnessContrastCorrectionTransformer",
	                            static_cast<const LObj::IObject*>(params), converter);
}

inline LObj::CPtr<IImage> ApplyMorphologicalFilter(const IImage* image, TMorphoFilterType type,
                                                   TMorphoFilterForm form, int size,
                                                   ICompoundCoordinatesConverter* converter)
{
	// Both overloads run the same transformer. This one sets type, form and size on a fresh
	// object; any other setting needs the overload that takes a parameter object.
	return FacadesDetail::ApplyWith<IMorphologicalFilteringParams>(
	    image, L"Image.MorphologicalFilteringParams", L"Image.MorphologicalFilter", converter,
	    [&](IMorphologicalFilteringParams& p) {
		    p.SetFilterType(type);
		    p.SetForm(form);
		    p.SetSize(size);
	    });
}

inline LObj::CPtr<IImage> ApplyMorphologicalFilter(const IImage* image,
                                                   const IMorphologicalFilteringParams* params,
                                                   ICompoundCoordinatesConverter* converter)
{
	// The conversion to the base interface is implicit here; it has the same effect as the
	// static_cast written in the neighbouring functions.
	return FacadesDetail::Apply(image, L"Image.MorphologicalFilter", params, converter);
}

inline LObj::CPtr<IImage> ApplyGrayMorphologyFilter(const IImage* image, const IGrayMorphologyParams* params,
                                                    ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.GrayMorphologyTransformer",
	                            static_cast<const LObj::IObject*>(params), converter);
}

// Runs a different transformer from Binarize and offers no settings: the null is passed as the
// parameters, so callers that need to tune the result use Binarize.
inline LObj::CPtr<IImage> BinarizeFast(const IImage* image, ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.FastBinarizer", nullptr, converter);
}

inline LObj::CPtr<IImage> Binarize(const IImage* image, const IBinarizationParams* params,
                                   ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.MainBinarizer", static_cast<const LObj::IObject*>(params),
	                            converter);
}

inline LObj::CPtr<IImage> InvertImage(const IImage* image, const IRegion* area,
                                      ICompoundCoordinatesConverter* converter)
{
	// The region pointer is handed over unchecked, null included. The caller must keep the region
	// alive at least until the call returns.
	return FacadesDetail::ApplyWith<IInversionParams>(image, L"Image.InversionParams",
	                                                  L"Image.InversionTransformer", converter,
	                                                  [area](IInversionParams& p) { p.SetArea(area); });
}

inline LObj::CPtr<IImage> SmoothByGauss(const IImage* image, double sigma,
                                        ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IGaussSmoothingParams>(
	    image, L"Image.GaussSmoothingParams", L"Image.GaussSmoothingTransformer", converter,
	    [sigma](IGaussSmoothingParams& p) { p.SetSigma(sigma); });
}

// The settings in the order third, first, second, fourth from a, b, c, d.
inline LObj::CPtr<IImage> FilterByGabor(const IImage* image, double a, double b, double c, double d,
                                        ICompoundCoordinatesConverter* converter)
{
	// Four doubles in a row let a swapped pair compile unnoticed. By the calls below, a is sigma,
	// b the wavelength, c the orientation and d the aspect ratio: arguments 2, 8, 0, 0.5 give
	// sigma 2, wavelength 8, orientation 0 and aspect ratio 0.5.
	return FacadesDetail::ApplyWith<IGaborFilteringParams>(image, L"Image.GaborFilteringParams",
	                                                       L"Image.GaborFilteringTransformer", converter,
	                                                       [&](IGaborFilteringParams& p) {
		                                                       p.SetSigma(a);
		                                                       p.SetWavelength(b);
		                                                       p.SetOrientation(c);
		                                                       p.SetAspectRatio(d);
	                                                       });
}

inline LObj::CPtr<IImage> CalculateGradientMagnitude(const IImage* image,
                                                     ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.GradientMagnitudeCalculator", nullptr, converter);
}

inline LObj::CPtr<IImage> UnsharpMask(const IImage* image, const IUnsharpMaskParams* params,
                                      ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.UnsharpMaskFilter", static_cast<const LObj::IObject*>(params),
	                            converter);
}

inline LObj::CPtr<IImage> PerformFastHoughTransformation(const IImage* image,
                                                         ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.FastHoughTransformerTransformer", nullptr, converter);
}

inline LObj::CPtr<IImage> ApplySigmaFilter(const IImage* image, const ISigmaFilterParams* params,
                                           ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.SigmaFilter", static_cast<const LObj::IObject*>(params),
	                            converter);
}

inline LObj::CPtr<IImage> RemovePerspectiveDistortions(const IImage* image,
                                                       const IPerspectiveRemovalParams* params,
                                                       ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.PerspectiveRemovalTransformer",
	                            static_cast<const LObj::IObject*>(params), converter);
}

inline LObj::CPtr<IImage> PerformProjectiveTransformation(const IImage* image,
                                                          const IProjectiveTransformationParams* params,
                                                          ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.ProjectiveTransformation",
	                            static_cast<const LObj::IObject*>(params), converter);
}

inline LObj::CPtr<IImage> FastMedianFilterTransformation(const IImage* image, int size,
                                                         ICompoundCoordinatesConverter* converter)
{
	// The size goes to the parameter object as given; zero, negative or even values are not
	// filtered out at this level.
	return FacadesDetail::ApplyWith<IFastMedianTransformerParams>(
	    image, L"Image.FastMedianTransformerParams", L"Image.FastMedianTransformer", converter,
	    [size](IFastMedianTransformerParams& p) { p.SetSize(size); });
}

inline LObj::CPtr<IImage> ScaleDownImageTwice(const IImage* image, const IScaleDownTwiceParams* params,
                                              ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.ScaleDownTwiceTransformer",
	                            static_cast<const LObj::IObject*>(params), converter);
}

inline LObj::CPtr<IImage> TransposeBWImage(const IImage* image, ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::Apply(image, L"Image.BWImageTransposingTransformer", nullptr, converter);
}

// The converter stands before the flag here.
inline LObj::CPtr<IImage> RemoveGarbage(const IImage* image, const IRegion* region, int value,
                                        ICompoundCoordinatesConverter* converter, bool flag)
{
	// `value` becomes the largest garbage size and `flag` decides whether border parts are kept.
	// Giving the last two arguments in the order used elsewhere does not compile, because a bool
	// does not convert to a pointer.
	return FacadesDetail::ApplyWith<IGarbageRemovalParams>(image, L"Image.GarbageRemovalParams",
	                                                       L"Image.GarbageRemovalTransformer", converter,
	                                                       [&](IGarbageRemovalParams& p) {
		                                                       p.SetRegion(region);
		                                                       p.SetMaxGarbageSize(value);
		                                                       p.SetKeepBorderParts(flag);
	                                                       });
}

inline LObj::CPtr<IImage> ExpandBWImageStrokes(const IImage* image, int width, bool flag,
                                               ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IRLEStrokesExpansionParams>(
	    image, L"Image.RLEStrokesExpansionParams", L"Image.RLEStrokesExpansionTransformer", converter,
	    [&](IRLEStrokesExpansionParams& p) {
		    // `width` and `flag` are independent settings: the flag switches vertical expansion on
		    // or off and does not change the width. For example, 3 and true ask for an expansion
		    // width of 3 with vertical expansion on.
		    p.SetExpansionWidth(width);
		    p.SetVerticalExpansion(flag);
	    });
}

inline LObj::CPtr<IImage> FilterBWImageBlackStrokes(const IImage* image, int size,
                                                    ICompoundCoordinatesConverter* converter)
{
	return FacadesDetail::ApplyWith<IRLEStrokesFiltrationParams>(image, L"Image.RLEStrokesFiltrationParams",
	                                                             L"Image.RLEStrokesFilter", converter,
	                                                             [size](IRLEStrokesFiltrationParams& p) {
		                                                             // The mode is fixed here and callers cannot choose
		                                                             // it through this function. Setting it explicitly
		                                                             // keeps the result independent of the mode a newly
		                                                             // created object starts with.
		                                                             p.SetMode(0);
		                                                             p.SetFilterSize(size);
	                                                             });
}

inline LObj::CPtr<IImage> PaintImage(const IImage* image, const IPaintRegions* regions,
                                     ICompoundCoordinatesConverter* converter)
{
	// The regions travel inside the parameter object as a pointer, so the caller's object has to
	// outlive the call. A null pointer is passed on without a check.
	return FacadesDetail::ApplyWith<IPaintingParams>(
	    image, L"Image.PaintingParams", L"Image.PaintingTransformer", converter,
	    [regions](IPaintingParams& p) { p.SetRegions(regions); });
}

} // namespace Image
