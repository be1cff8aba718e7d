/*
 * Separates the filled-in content of a form field from its printed background with neural
 * networks, in two ways. One compares the field with a blank template at a common network size,
 * turns the class scores into a mask and copies the kept pixels onto white. The other runs the
 * field together with features averaged beforehand over several templates and reads gray levels
 * straight from the output. Both stretch their result back to the size and resolutions of the
 * field passed in. Features must be extracted, or loaded from an archive, before the second way
 * can run, and they carry the size its network input must have.
 */
#include "FixedFormsFieldFiltering.h"

#include "FixedFormsFieldFeatures.h"
#include "FixedFormsImages.h"

#include <CnnRunner.h>

#include <LObj/Archive.h>
#include <LObj/Matrix.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Image {

using FixedForms::SizeOf;

LObj::CPtr<IImage> CFixedFormsFieldFiltering::FilterField(const IImage* field, const IImage* templ) const
{
	LOBJ_CHECK(field != nullptr && templ != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = FixedForms::LoadNetwork(TemplateFilteringPatternFile);
	const auto& metaparams = FixedForms::MetaparamsOf<CFixedFormsMetaparams>(*network);
	// Only the field decides the size: the template follows it.
	const LObj::CSize size = calculateNewSize(metaparams, SizeOf(field), FieldHeight);
	// With an alignment of 16, a field of 600 x 100 gives 384 x 64, since 600 / 100 * 64 = 384 is
	// already a multiple of 16. The template is forced to the same size whatever its own
	// proportions, so that the two inputs correspond pixel for pixel.
	const LObj::CPtr<const IImage> resizedField = resizeImageForCnn(field, size);
	const LObj::CPtr<const IImage> resizedTemplate = resizeImageForCnn(templ, size);
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(resizedField.Ptr(), "target");
	runner.SetInput(resizedTemplate.Ptr(), "template");
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	const LObj::CPtr<IImage> mask = postprocessing(*output, size);
	// The mask has the network size, so the pixels are taken from the resized field and not from
	// the original; only the finished image is stretched back.
	return FixedForms::StretchBack(createImageFromMask(mask.Ptr(), resizedField.Ptr()).Ptr(), field);
}

LObj::CPtr<IImage>
CFixedFormsFieldFiltering::FilterField(const IImage* field,
                                       const LObj::CPtr<const IFixedFormsFieldFeature>& features) const
{
	LOBJ_CHECK(field != nullptr && features != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = FixedForms::LoadNetwork(VariantsFilteringPatternFile);
	// The alignment comes from the network file that ExtractFeatures also used to choose the field
	// size, so the grid computed here agrees with the stored vector.
	const int alignment = FixedForms::MetaparamsOf<CFixedFormsMetaparams>(*network).SizeAlignment;
	const KelpML::CFloatVector vector = features->GetFeatures();
	const LObj::CSize fieldSize = features->GetFieldSize();
	// The grid has one cell per alignment step of the field.
	const int gridHeight = std::max(FixedForms::RoundedQuotient(fieldSize.cy, alignment), 1);
	// A field size of 384 x 64 with an alignment of 16 gives 24 cells across and 4 down. The lower
	// bound of 1 covers a side below half the alignment, whose quotient rounds to 0.
	const int gridWidth = std::max(FixedForms::RoundedQuotient(fieldSize.cx, alignment), 1);
	// For a grid of 24 by 4 the vector must hold 4 * 24 * 256 = 24576 values. Features of any
	// other length are refused before they can be read as a grid of the wrong shape.
	LOBJ_CHECK(vector.Size() == int64_t{gridHeight} * gridWidth * FeatureChannels);
	const LObj::CPtr<const IImage> resized = resizeImageForCnn(field, fieldSize);
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(resized.Ptr(), "image");
	// The runner takes the grid as an array plus its dimensions, so the flat vector is copied into
	// one first.
	LObj::CArray<float> values;
	values.SetSize(vector.Size());
	std::copy(vector.GetPtr(), vector.GetPtr() + vector.Size(), values.GetPtr());
	runner.SetInput(values, LObj::CVector<int, 4>{1, gridHeight, gridWidth, FeatureChannels}, "features");
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	return FixedForms::StretchBack(blobPostprocessingGray(*output, fieldSize).Ptr(), field);
}

LObj::CPtr<IFixedFormsFieldFeature>
CFixedFormsFieldFiltering::ExtractFeatures(const LObj::CArray<LObj::CPtr<const IImage>>& templates) const
{
	LOBJ_CHECK(!templates.IsEmpty());
	// All templates are checked before a network is loaded, so calculateFieldSize and
	// extractFeatures can dereference them without a test.
	for (const LObj::CPtr<const IImage>& templ : templates) {
		LOBJ_CHECK(templ != nullptr);
	}
	// The size is the one of the network that will use the features.
	const LObj::CPtr<Cnn::IStorage> variants = FixedForms::LoadNetwork(VariantsFilteringPatternFile);
	const LObj::CSize fieldSize =
	    calculateFieldSize(templates, FixedForms::MetaparamsOf<CFixedFormsMetaparams>(*variants));
	const LObj::CPtr<Cnn::IStorage> extractor = FixedForms::LoadNetwork(FeatureExtractorPatternFile);
	KelpML::CFloatVector sum;
	for (int i = 0; i < templates.Size(); i++) {
		const KelpML::CFloatVector features = extractFeatures(*extractor, templates[i].Ptr(), fieldSize);
		if (i == 0) {
			sum = KelpML::CFloatVector(features.Size());
		}
		// The vectors are added element by element. They come from one extractor at one field
		// size, and a differing length would make the loop below read past an end.
		LOBJ_CHECK(features.Size() == sum.Size());
		for (int j = 0; j < sum.Size(); j++) {
			sum[j] += features[j];
		}
	}
	// Dividing by the number of templates keeps the features at the scale of a single template,
	// however many were given.
	const double share = 1.0 / templates.Size();
	for (int j = 0; j < sum.Size(); j++) {
		sum[j] = static_cast<float>(sum[j] * share);
	}
	return LObj::CPtr<IFixedFormsFieldFeature>(new CFixedFormsFieldFeatures(std::move(sum), fieldSize));
}

LObj::CPtr<IFixedFormsFieldFeature> CFixedFormsFieldFiltering::LoadFeatures(LObj::CArchive& archive) const
{
	// Serialize serves both directions, so the mode is checked before the fresh object is filled
	// from the archive.
	LOBJ_CHECK(archive.IsLoading());
	const LObj::CPtr<CFixedFormsFieldFeatures> features(new CFixedFormsFieldFeatures);
	features->Serialize(archive);
	return LObj::CPtr<IFixedFormsFieldFeature>(features.Ptr());
}

void CFixedFormsFieldFiltering::SaveFeatures(LObj::CArchive& archive,
                                             const LObj::CPtr<const IFixedFormsFieldFeature>& features) const
{
	LOBJ_CHECK(archive.IsStoring() && features != nullptr);
	// A storing archive only reads the object.
	const_cast<IFixedFormsFieldFeature*>(features.Ptr())->Serialize(archive);
}

LObj::CSize CFixedFormsFieldFiltering::calculateNewSize(const CFixedFormsMetaparams& metaparams,
                                                        const LObj::CSize& source, int requestedHeight) const
{
	return FixedForms::NetworkInputSize(source, requestedHeight, metaparams.Geometry());
}

LObj::CPtr<const IImage> CFixedFormsFieldFiltering::resizeImageForCnn(const IImage* image,
                                                                      const LObj::CSize& size) const
{
	// An image that already fits keeps its own resolutions, and unless it is black-and-white the
	// result is the caller's object itself, not a copy.
	if (SizeOf(image) == size) {
		return FixedForms::NetworkInputImage(image);
	}
	return FixedForms::StretchScalingResolutions(image, size);
}

LObj::CPtr<IImage> CFixedFormsFieldFiltering::postprocessing(const KelpML::CDnnBlob& output,
                                                             const LObj::CSize& size) const
{
	const std::vector<float> scores = FixedForms::ThreeClassScores(output, size);
	return FixedForms::NewGrayImage(size, [&scores](int pixel) -> uint8_t {
		// The scores lie in threes, so pixel 10 starts at index 30. The cast comes before the
		// multiplication, which keeps the product out of int range limits.
		const float* score = &scores[3 * static_cast<size_t>(pixel)];
		// The test is negated as a whole so that a NaN in any of the three scores gives 0, because
		// comparisons with NaN are false.
		if (!(score[1] >= score[0] && score[1] >= score[2])) {
			return 0;
		}
		return FixedForms::ClampedLevel(255.0 * score[1]);
	});
}

LObj::CPtr<IImage> CFixedFormsFieldFiltering::createImageFromMask(const IImage* mask,
                                                                  const IImage* field) const
{
	// A win of class 1 alone does not keep a pixel. Winning with 0.5 gives 127.5, truncated to
	// 127, and the pixel stays; winning with 0.4 gives 102 and it turns white.
	return FixedForms::CopyKeptPixelsOntoWhite(field, mask, [](uint8_t level) { return level >= 127; });
}

LObj::CPtr<IImage> CFixedFormsFieldFiltering::blobPostprocessingGray(const KelpML::CDnnBlob& output,
                                                                     const LObj::CSize& fieldSize) const
{
	// One value per pixel of the field, or the network is not the one the features were taken for.
	LOBJ_CHECK(output.GetDataSize() == int64_t{fieldSize.cx} * fieldSize.cy);
	std::vector<float> values(static_cast<size_t>(output.GetDataSize()));
	output.CopyTo(values.data());
	// An output of 0.25 gives 63.75, truncated to 63, and so the level 192. Values of 1 and above
	// come out black, values of 0 and below white, and so does a NaN.
	return FixedForms::NewGrayImage(
	    fieldSize, [&values](int pixel) { return FixedForms::InvertedLevel(values[pixel]); });
}

LObj::CSize
CFixedFormsFieldFiltering::calculateFieldSize(const LObj::CArray<LObj::CPtr<const IImage>>& templates,
                                              const CFixedFormsMetaparams& metaparams) const
{
	// Width and height are maximised separately and may come from different templates: 300 x 40
	// and 200 x 50 count as 300 x 50. With an alignment of 16 the height 50 rounds to 48, the
	// minimal height raises it to 64, and the width becomes 300 / 50 * 64 = 384.
	LObj::CSize greatest(0, 0);
	for (const LObj::CPtr<const IImage>& templ : templates) {
		greatest.cx = std::max(greatest.cx, templ->GetImageInfo()->GetWidth());
		greatest.cy = std::max(greatest.cy, templ->GetImageInfo()->GetHeight());
	}
	return calculateNewSize(metaparams, greatest,
	                        FixedForms::RoundToMultiple(greatest.cy, metaparams.SizeAlignment));
}

KelpML::CFloatVector CFixedFormsFieldFiltering::extractFeatures(Cnn::IStorage& extractor, const IImage* templ,
                                                                const LObj::CSize& fieldSize) const
{
	const LObj::CPtr<const IImage> resized = resizeImageForCnn(templ, fieldSize);
	Cnn::CImageRunner runner(&extractor);
	runner.SetInput(resized.Ptr());
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	// The output is flattened whatever its shape. Its length is compared between templates in
	// ExtractFeatures and against the grid only later, in FilterField.
	KelpML::CFloatVector features(output->GetDataSize());
	output->CopyTo(features.GetPtr());
	return features;
}

LOBJ_REGISTER_CLASS(CFixedFormsFieldFiltering, L"Image.Analysis.FixedFormsFieldFiltering");

} // namespace Image
