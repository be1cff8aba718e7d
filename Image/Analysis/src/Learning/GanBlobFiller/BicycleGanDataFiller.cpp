/*
 * Builds network input by joining a colour image, prepared by a wrapped general filler, with
 * channels of random noise. Initialize or an archive has to supply the noise size before a
 * description or a fill is asked for. A fill writes the image and the noise to separate work blobs
 * and merges them along the channels, either straight into the target or through a third work
 * blob. The work blobs and the random generator change inside const methods, so fills of one
 * filler must not run at the same time.
 */
#include "BicycleGanDataFiller.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Image {

const LObj::CError BICYCLE_GAN_ERROR_NOISE_DIMENSION_REQUIRED("BICYCLE_GAN_ERROR_NOISE_DIMENSION_REQUIRED",
                                                              "a generator network without its noise size");

LOBJ_REGISTER_CLASS(CBicycleGanDataFiller, L"Image.Analysis.BicycleGanDataFiller");

namespace {

// The work blob, made anew when it has not the height and width.
void fitBlob(LObj::CPtr<KelpML::CDnnBlob>& blob, int height, int width,
             const std::function<LObj::CPtr<KelpML::CDnnBlob>()>& create)
{
	// The factory runs only on a mismatch, so a run of equally sized images reuses one allocation.
	if (blob == nullptr || blob->GetHeight() != height || blob->GetWidth() != width) {
		blob = create();
	}
}

} // namespace

CBicycleGanDataFiller::CBicycleGanDataFiller()
    : inner(LObj::CastOrFail<Cnn::IColorImageResizeAndNormalizeDataFiller>(
          LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller")))
{
}

void CBicycleGanDataFiller::Initialize(const KelpML::CDnnSettingsReader& reader,
                                       const LObj::CUnicodeString& layerName)
{
	inner->Initialize(reader, layerName);
	if (!reader.HasNetworkGlobalParam(L"NoiseDimension")) {
		LObj::GenerateCheck(BICYCLE_GAN_ERROR_NOISE_DIMENSION_REQUIRED);
	}
	// The -1 default could not pass the check below. The member is assigned after that check, so a
	// refused value leaves the former one in place.
	const int dimension = reader.GetNetworkGlobalParamValue<int>(L"NoiseDimension", -1);
	LOBJ_CHECK(dimension >= 1);
	noiseDimension = dimension;
}

KelpML::CBlobDesc CBicycleGanDataFiller::GetBlobDescByImageSize(const LObj::CSize& size, int batch) const
{
	LOBJ_CHECK(noiseDimension >= 1);
	KelpML::CBlobDesc desc = inner->GetBlobDescByImageSize(size, batch);
	// A noise dimension of 8, for example, gives 11 channels.
	desc.SetDimSize(KelpML::BD_Channels, 3 + noiseDimension);
	return desc;
}

void CBicycleGanDataFiller::SetSeed(int seed) const
{
	// The same seed followed by the same number of fills draws the same noise, because each fill
	// takes exactly noiseDimension numbers whatever the image size.
	random.Reset(static_cast<unsigned int>(seed));
}

void CBicycleGanDataFiller::FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const
{
	LOBJ_CHECK(image != nullptr && blob != nullptr);
	LOBJ_CHECK(noiseDimension >= 1);
	LOBJ_CHECK(image->GetImageInfo() != nullptr);
	KelpML::IMathEngine& engine = blob->GetMathEngine();
	const LObj::CSize imageSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
	// The wrapped filler decides the height and width, which may differ from the image's own; the
	// noise and the merge follow its choice.
	const KelpML::CBlobDesc imageDesc = inner->GetBlobDescByImageSize(imageSize, 1);
	const int height = imageDesc.Height();
	const int width = imageDesc.Width();

	fitBlob(imageBlob, height, width,
	        [&] { return KelpML::CDnnBlob::CreateBlob(engine, KelpML::CT_Float, imageDesc); });
	inner->FillImageData(image, 0, imageBlob.Ptr());

	fitBlob(noiseBlob, height, width, [&] {
		return KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, height, width,
		                                           noiseDimension);
	});
	std::vector<float> noise(noiseDimension);
	for (float& value : noise) {
		value = static_cast<float>(random.Normal(0.0, 1.0));
	}
	// The vector at the first pixel, then doubled copies of what is written until every pixel has it.
	const KelpML::CTypedMemoryHandle<float> noiseData = noiseBlob->GetData<float>();
	engine.DataExchangeTyped(noiseData, noise.data(), noise.size());
	const int noiseSize = noiseBlob->GetDataSize();
	// With 8 channels and 10 pixels there are 80 floats: copies of 8, 16 and 32 bring the written
	// part to 64, and the last copy is cut to 16. A copy is never longer than the part already
	// written, so source and destination do not overlap.
	for (int written = noiseDimension; written < noiseSize; written *= 2) {
		engine.VectorCopy(noiseData + written, noiseData, std::min(written, noiseSize - written));
	}

	// A one-object input is merged into directly; otherwise through the merged blob.
	const KelpML::CBlobDesc mergedDesc = GetBlobDescByImageSize({width, height}, 1);
	LOBJ_CHECK(blob->GetObjectSize() == mergedDesc.ObjectSize());
	// Equal object sizes do not prove equal shapes: 32 x 64 and 64 x 32 hold as many floats.
	// Height and width are therefore compared as well before merging in place.
	if (blob->GetObjectCount() == 1 && blob->GetHeight() == height && blob->GetWidth() == width) {
		LOBJ_CHECK(objectIndex == 0);
		KelpML::CDnnBlob::MergeByChannels(engine, {imageBlob, noiseBlob}, blob);
		return;
	}
	// The merge produces a whole blob, so one object of a batch is put together aside and then
	// copied to its own place.
	fitBlob(mergedBlob, height, width, [&] { return CreateBlobForImageSize(engine, {width, height}, 1); });
	KelpML::CDnnBlob::MergeByChannels(engine, {imageBlob, noiseBlob}, mergedBlob);
	engine.VectorCopy(blob->GetObjectData<float>(objectIndex), mergedBlob->GetData<float>(),
	                  mergedBlob->GetDataSize());
}

void CBicycleGanDataFiller::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << noiseDimension;
		inner->Serialize(archive);
		return;
	}
	int dimension = 0;
	archive >> dimension;
	// -1: stored before the network's settings gave it one.
	if (dimension < 1 && dimension != -1) {
		archive.ThrowBadArchive();
	}
	// The dimension is assigned last, so a failure while reading the inner filler leaves the old
	// value. A loaded -1 makes fills fail their check until Initialize supplies a size.
	inner->Serialize(archive);
	noiseDimension = dimension;
}

} // namespace Image
