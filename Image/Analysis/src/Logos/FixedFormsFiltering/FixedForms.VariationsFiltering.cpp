/*
 * Extracts the content of a field by running a network once on the target and its variations. All
 * images are brought to one network size, and the scores become a gray mask that is dark where a
 * pixel is to be kept. The mask is dilated, used to copy pixels from the resized target onto
 * white, and the result is stretched back to the target's own size. The order of the images
 * matters: the first is the target, and the others go to the variation inputs in turn.
 */
#include "FixedForms.VariationsFiltering.h"

#include "FixedFormsImages.h"

#include <CnnRunner.h>

#include <ImageServicesFacades.h>

#include <Image/TransformerParams.h>
#include <LObj/Registry.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Image {

using FixedForms::SizeOf;

namespace {

// The image inputs in the order of the images.
const std::array<const char*, CFixedFormsVariationsFiltering::NetworkImageCount> inputNames = {
    "input_target", "var1", "var2", "var3"};

} // namespace

LObj::CPtr<IImage>
CFixedFormsVariationsFiltering::FilterField(const LObj::CArray<LObj::CPtr<const IImage>>& images) const
{
	LOBJ_CHECK(!images.IsEmpty());
	for (const LObj::CPtr<const IImage>& image : images) {
		LOBJ_CHECK(image != nullptr);
	}
	const LObj::CPtr<Cnn::IStorage> network = FixedForms::LoadNetwork(PatternFile);
	const auto& metaparams = FixedForms::MetaparamsOf<CFixedFormsVariationsMetaparams>(*network);
	// The network has exactly four image inputs: a file that counts otherwise is not for this filter.
	LOBJ_CHECK(metaparams.ImageCount == NetworkImageCount);
	LOBJ_CHECK(images.Size() == metaparams.ImageCount);
	const IImage* target = images[0].Ptr();
	// The network size is worked out from the target alone and applied to all the images, so they
	// must agree in size beforehand.
	for (const LObj::CPtr<const IImage>& image : images) {
		LOBJ_CHECK(SizeOf(image.Ptr()) == SizeOf(target));
	}
	const LObj::CSize size = calculateSizeForCnn(metaparams, target);
	std::vector<LObj::CPtr<IImage>> prepared;
	for (const LObj::CPtr<const IImage>& image : images) {
		// The first prepared image is needed again after the run, as the source of the kept
		// pixels, because the mask has the network's size and not the field's.
		prepared.push_back(resizeImageForCnn(image.Ptr(), size));
	}
	Cnn::CImageRunner runner(network.Ptr());
	for (size_t i = 0; i < inputNames.size(); i++) {
		runner.SetInput(prepared[i].Ptr(), inputNames[i]);
	}
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	const LObj::CPtr<IImage> mask = postprocessing(*output, size);
	// Gray dilation: the dark areas to keep lose a fringe of two pixels.
	const LObj::CPtr<IGrayMorphologyParams> cleaning =
	    FacadesDetail::CreateByName<IGrayMorphologyParams>(L"Image.GrayMorphologyParams");
	cleaning->SetOperation(MFT_Dilate);
	cleaning->SetRadius(2);
	cleaning->SetRepetitions(0);
	// Must come before the mask is applied: dilation spreads the bright, rejected areas, so thin
	// dark specks vanish instead of being copied into the result.
	const LObj::CPtr<IImage> cleaned = ApplyGrayMorphologyFilter(mask.Ptr(), cleaning.Ptr(), nullptr);
	return FixedForms::StretchBack(createImageFromMask(cleaned.Ptr(), prepared[0].Ptr()).Ptr(), target);
}

LObj::CSize
CFixedFormsVariationsFiltering::calculateSizeForCnn(const CFixedFormsVariationsMetaparams& metaparams,
                                                    const IImage* image) const
{
	return FixedForms::NetworkInputSize(SizeOf(image), RequestedHeight, metaparams.Geometry());
}

LObj::CPtr<IImage> CFixedFormsVariationsFiltering::resizeImageForCnn(const IImage* image,
                                                                     const LObj::CSize& size) const
{
	LOBJ_CHECK(image != nullptr);
	return FixedForms::StretchScalingResolutions(image, size);
}

LObj::CPtr<IImage> CFixedFormsVariationsFiltering::postprocessing(const KelpML::CDnnBlob& output,
                                                                  const LObj::CSize& size) const
{
	const std::vector<float> scores = FixedForms::ThreeClassScores(output, size);
	return FixedForms::NewGrayImage(size, [&scores](int pixel) {
		// Scores lie three to a pixel, and class 2 is the last of them: pixel 10 reads index 32.
		// The index is widened before the multiplication so that it is not computed in int.
		return FixedForms::InvertedLevel(scores[3 * static_cast<size_t>(pixel) + 2]);
	});
}

LObj::CPtr<IImage> CFixedFormsVariationsFiltering::createImageFromMask(const IImage* mask,
                                                                       const IImage* target) const
{
	// A score of 0.8 gives a level of about 51 and keeps the pixel, while 0.2 gives about 204 and
	// leaves white.
	return FixedForms::CopyKeptPixelsOntoWhite(target, mask, [](uint8_t level) { return level <= 127; });
}

LOBJ_REGISTER_CLASS(CFixedFormsVariationsFiltering, L"Image.Analysis.FixedForms.VariationsFiltering");

} // namespace Image
