/*
 * Builds small networks whose features can be worked out by hand and stores them under the model
 * file names of the real architectures. One kind outputs the values of the four corner pixels, the
 * other the mean strength of edges and spots. The corner networks are stored with a filler that
 * passes raw pixels through and counts the images, which lets a test see whether a network was fed
 * at all. Helpers for writing and reading archives in memory complete the set.
 */
#include "CnnFeatureTestNetworks.h"

#include <ImageAnalysis.CnnArchitectures.h>

#include <Image/Cnn/ImageSourceBlobFiller.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <LObj/Registry.h>

namespace CnnFeatureTest {

namespace {

// Shared by all raw pixel fillers of the process and never reset, so tests have to compare
// differences, not absolute values.
int filledImages = 0;

// Raw pixel values, one object per image of its own size; gray images for one channel, colour
// images (R, G, B) for three.
class CRawPixelsFiller : public Image::Cnn::IImageSourceBlobFiller
{
public:
	// Used when a stored model is loaded: the registry creates the object, and Serialize then sets
	// the channels.
	CRawPixelsFiller() = default;
	explicit CRawPixelsFiller(int channels) : channels(channels) {}

	// Nothing is read from the settings; the channel count comes from the constructor or the
	// archive.
	void Initialize(const KelpML::CDnnSettingsReader&, const LObj::CUnicodeString&) override {}
	KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& size, int objectCount) const override
	{
		KelpML::CBlobDesc desc(KelpML::CT_Float);
		desc.SetDimSize(KelpML::BD_BatchWidth, objectCount);
		desc.SetDimSize(KelpML::BD_Height, size.cy);
		desc.SetDimSize(KelpML::BD_Width, size.cx);
		desc.SetDimSize(KelpML::BD_Channels, channels);
		return desc;
	}
	void FillImageData(const Image::IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const override
	{
		// No conversion takes place: a colour image for a one-channel network, or a gray one for
		// three channels, is an error.
		LOBJ_CHECK(image->GetFormat() == (channels == 3 ? Image::IF_Color : Image::IF_Gray));
		// Counted after the format check but before the size check, so an image of the wrong size
		// still adds one.
		filledImages++;
		const int width = image->GetImageInfo()->GetWidth();
		const int height = image->GetImageInfo()->GetHeight();
		LOBJ_CHECK(blob->GetWidth() == width && blob->GetHeight() == height);
		std::vector<float> values;
		for (int y = 0; y < height; y++) {
			if (channels == 3) {
				const auto* reader = dynamic_cast<const Image::IRGBImageReader*>(image->GetReader());
				const Image::CRGBColor* line = reader->GetLine(y);
				for (int x = 0; x < width; x++) {
					// Channels of a pixel stay together, then pixels of a row, then rows.
					// CornerPixelsNetwork places its weights by the same order.
					values.insert(values.end(),
					              {static_cast<float>(line[x].Red), static_cast<float>(line[x].Green),
					               static_cast<float>(line[x].Blue)});
				}
				reader->ReleaseLine(y);
			} else {
				const auto* reader = dynamic_cast<const Image::IGrayImageReader*>(image->GetReader());
				const uint8_t* line = reader->GetLine(y);
				values.insert(values.end(), line, line + width);
				reader->ReleaseLine(y);
			}
		}
		// Writes into the part of the blob that belongs to this object, so the other images of a
		// batch keep their data.
		blob->GetMathEngine().DataExchangeTyped(blob->GetObjectData<float>(objectIndex), values.data(),
		                                        static_cast<int>(values.size()));
	}
	// The same call stores and loads. Without it a loaded filler would stay at one channel and
	// refuse colour images.
	void Serialize(LObj::CArchive& archive) override { archive.Serialize(channels); }

private:
	int channels = 1;
};
// The name is written into stored models, and a program that loads them must have this class
// registered.
LOBJ_REGISTER_CLASS(CRawPixelsFiller, L"Test.CnnFeatures.RawPixelsFiller");

} // namespace

const std::vector<CArchitecture>& Architectures()
{
	// The order matters: WriteEdgeAndSpotNetworks picks its scales by position in this table.
	// Being static, the table also keeps the references returned by ArchitectureOf valid.
	static const std::vector<CArchitecture> architectures = {
	    {Image::FastConvolutionalNet, L"fastconvnet.cnnmodel", 227, 227, 1},
	    {Image::ResNet50Compressed, L"mobilenet.cnnmodel", 225, 225, 3},
	    {Image::ResNet18, L"resnet18scans.cnnmodel", 256, 256, 1},
	    {Image::MobileNetV3ImageNet, L"MobileNetV3ImageNet.cnnmodel", 224, 224, 3},
	    {Image::MobileNetV3Docs, L"MobileNetV3Docs.cnnmodel", 224, 224, 3},
	};
	return architectures;
}

const CArchitecture& ArchitectureOf(const LObj::CUnicodeString& name)
{
	for (const CArchitecture& architecture : Architectures()) {
		if (architecture.Name == name) {
			return architecture;
		}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "a known architecture");
}

float PixelValue(uint8_t gray)
{
	return gray;
}

// Packs the three channels into one number with the weights used by CornerPixelsNetwork: (1, 2, 3)
// gives 65536 + 512 + 3 = 66051. The largest result, 16777215, is below 2^24, so a float holds it
// exactly.
float PixelValue(const Image::CRGBColor& colour)
{
	return static_cast<float>(colour.Red * 65536 + colour.Green * 256 + colour.Blue);
}

// One fully connected layer with four outputs, in the order top left, top right, bottom left,
// bottom right. All weights are zero but those of the corner pixels, so the rest of the image has
// no influence.
LObj::CPtr<KelpML::CDnn> CornerPixelsNetwork(int height, int width, int channels)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CFullyConnectedLayer> corners = new KelpML::CFullyConnectedLayer(engine, "corners");
	corners->SetNumberOfElements(4);
	const int inputs = height * width * channels;
	const float channelWeights[] = {65536, 256, 1};
	LObj::CPtr<KelpML::CDnnBlob> weights =
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 4, height, width, channels);
	std::vector<float> values(static_cast<size_t>(4) * inputs, 0.f);
	// Pixel numbers counted row by row; for a height of 2 and a width of 3 they are 0, 2, 3 and 5.
	const int cornerPixels[] = {0, width - 1, (height - 1) * width, height * width - 1};
	for (int corner = 0; corner < 4; corner++) {
		for (int channel = 0; channel < channels; channel++) {
			// Output first, then pixel, then channel. For 224 x 224 x 3 an output has 150528
			// weights, so the blue weight of the top right corner is at 150528 + 223 * 3 + 2 =
			// 151199.
			values[static_cast<size_t>(corner) * inputs + cornerPixels[corner] * channels + channel] =
			    channels == 3 ? channelWeights[channel] : 1.f;
		}
	}
	weights->CopyFrom(values.data());
	corners->SetWeightsData(weights);
	corners->Connect(*source);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "features");
	sink->Connect(*corners);
	dnn->AddLayer(*source);
	dnn->AddLayer(*corners);
	dnn->AddLayer(*sink);
	return dnn;
}

// The network must have a source layer called "image", because the filler is attached by that
// name. The file takes the architecture's data name, which is where an extractor of that
// architecture looks for it.
void WriteNetwork(const TestSupport::CTestFolder& folder, const CArchitecture& architecture,
                  const LObj::CPtr<KelpML::CDnn>& network)
{
	Image::Cnn::CNetworkStorage storage(network);
	storage.SetBlobFiller("image", new CRawPixelsFiller(architecture.Channels));
	Image::Cnn::WriteCnnModel(storage, folder.Path(LObj::Utf8FromUnicode(architecture.DataName)));
}

void WriteCornerNetworks(const TestSupport::CTestFolder& folder)
{
	for (const CArchitecture& architecture : Architectures()) {
		WriteNetwork(folder, architecture,
		             CornerPixelsNetwork(architecture.Height, architecture.Width, architecture.Channels));
	}
}

int FilledImageCount()
{
	return filledImages;
}

// 3 x 3 filters, then ReLU, then the mean over the image, which gives 50 features whatever the
// image size. The padding of 1 keeps the filtered image as large as the input.
LObj::CPtr<KelpML::CDnn> EdgeAndSpotNetwork(int channels)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CConvLayer> filters = new KelpML::CConvLayer(engine, "filters");
	// Each kernel sums to 0, so even areas give no response. The edge kernels come in pairs of
	// opposite sign because ReLU drops negative responses; a single kernel would miss edges that
	// run from light to dark or the other way.
	const float kernels[5][9] = {
	    {-1, 0, 1, -2, 0, 2, -1, 0, 1}, {1, 0, -1, 2, 0, -2, 1, 0, -1}, {-1, -2, -1, 0, 0, 0, 1, 2, 1},
	    {1, 2, 1, 0, 0, 0, -1, -2, -1}, {1, 1, 1, 1, -8, 1, 1, 1, 1},
	};
	// Each kernel at ten strengths: enough features for the candidates that select a tenth of them
	// twice.
	const float strengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	// Strengths times kernels. It has to follow the sizes of the two arrays, or the blob and the
	// values copied into it would differ in length.
	const int filterCount = 10 * 5;
	filters->SetFilterHeight(3);
	filters->SetFilterWidth(3);
	filters->SetFilterCount(filterCount);
	filters->SetPaddingHeight(1);
	filters->SetPaddingWidth(1);
	LObj::CPtr<KelpML::CDnnBlob> weights =
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, filterCount, 1, 3, 3, channels);
	std::vector<float> values;
	for (const float strength : strengths) {
		for (const auto& kernel : kernels) {
			for (const float weight : kernel) {
				// The weight is split evenly between the channels, so a colour pixel with equal
				// channels responds like a gray one: strength 2 and weight -8 give three weights
				// of -16 / 3. Filter 5 * s + k has strength number s and kernel number k, both
				// from 0.
				values.insert(values.end(), channels, strength * weight / channels);
			}
		}
	}
	weights->CopyFrom(values.data());
	filters->SetFilterData(weights);
	filters->Connect(*source);
	LObj::CPtr<KelpML::CReLULayer> relu = new KelpML::CReLULayer(engine, "relu");
	relu->Connect(*filters);
	LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> pool = new KelpML::CGlobalMeanPoolingLayer(engine, "pool");
	pool->Connect(*relu);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "features");
	sink->Connect(*pool);
	// The list type is spelled out because the pointers are of different layer classes and no
	// common type would be deduced.
	for (KelpML::CBaseLayer* layer : std::initializer_list<KelpML::CBaseLayer*>{
	         source.Ptr(), filters.Ptr(), relu.Ptr(), pool.Ptr(), sink.Ptr()}) {
		dnn->AddLayer(*layer);
	}
	return dnn;
}

void WriteEdgeAndSpotNetworks(const TestSupport::CTestFolder& folder)
{
	// The features of the RBF candidates of "ResNet 50 compressed" and "ResNet 18" spread to their
	// kernels' widths.
	const float scales[] = {10, 100, 10, 1, 1};
	for (size_t i = 0; i < Architectures().size(); i++) {
		const CArchitecture& architecture = Architectures()[i];
		Image::Cnn::CNetworkStorage storage(EdgeAndSpotNetwork(architecture.Channels));
		const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CastOrFail<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		if (architecture.Channels == 1) {
			filler->SetChannelsOrder({0});
		}
		// Scale 100 gives a factor of 100 / 255, about 0.39, so a pixel value of 255 multiplied by
		// it comes to 100.
		const float scale = scales[i] / 255;
		filler->SetScaleValues({scale, scale, scale});
		storage.SetBlobFiller("image", filler.Ptr());
		Image::Cnn::WriteCnnModel(storage, folder.Path(LObj::Utf8FromUnicode(architecture.DataName)));
	}
}

LObj::CArray<unsigned char> ArchiveBytes(const std::function<void(LObj::CArchive&)>& write)
{
	LObj::CMemoryFile file;
	LObj::CArchive archive(&file, LObj::CArchive::store);
	write(archive);
	// Closed by hand because the archive is still in scope when the buffer is read; without this,
	// bytes not yet written out could be left behind.
	archive.Close();
	return file.GetBuffer();
}

// The archive and its file live for this call alone, so the callback must not keep a reference to
// the archive.
void ReadArchive(const LObj::CArray<unsigned char>& bytes, const std::function<void(LObj::CArchive&)>& read)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"test archive");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	read(archive);
}

} // namespace CnnFeatureTest
