// analyse glare-map IMAGE [--cnn] [--out MAP.png]: the glare heat map of the image
// ("Image.Analysis.QualityAssessment"), of the features detector (one cell per block) or with --cnn
// of the CNN detector: its shape, the glare threshold of the network and the cells above it as JSON.
// --out writes the map as a gray image of one pixel per cell, heat 0 ... 1 as levels 0 ... 255.

#include "Analyse.ImageArgument.h"
#include "Analyse.Verbs.h"

#include <Image/Cnn/Storage.h>
#include <Image/QualityAssessment.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>
#include <LObj/SharedFiles.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Analyse {

namespace {

// The glare threshold of the network file in the patterns folders: the record of the glare
// metaparameters stored with it starts with version 0 and the threshold as a float32.
float networkThreshold(const wchar_t* networkFile)
{
	LObj::CFile in(LObj::GetSharedFilePath(networkFile, L"Image.Patterns", L""), LObj::OF_ReadExisting);
	LObj::CArchive archive(&in, LObj::CArchive::load);
	const LObj::CPtr<Image::Cnn::IStorage> network = archive.ReadObjectOf<Image::Cnn::IStorage>();
	if (network == nullptr || network->GetMetaparamsObject() == nullptr) {
		throw std::runtime_error("the network " + LObj::Utf8FromUnicode(networkFile) +
		                         " has no metaparameters");
	}
	LObj::CMemoryFile record;
	LObj::CArchive store(&record, LObj::CArchive::store);
	// Storing leaves the object as it is.
	const_cast<LObj::IObject*>(network->GetMetaparamsObject())->Serialize(store);
	store.Close();
	const LObj::CArray<unsigned char>& bytes = record.GetBuffer();
	LObj::CMemoryFile stored(bytes.GetPtr(), bytes.Size(), networkFile);
	LObj::CArchive load(&stored, LObj::CArchive::load);
	load.SerializeVersion(0);
	float threshold = 0;
	load >> threshold;
	return threshold;
}

void writeMap(const std::string& file, const LObj::CArray<LObj::CArray<float>>& heat, int rows)
{
	cv::Mat map(rows, heat.Size(), CV_8UC1);
	for (int x = 0; x < heat.Size(); x++) {
		for (int y = 0; y < rows; y++) {
			map.at<uint8_t>(y, x) = static_cast<uint8_t>(std::lround(255 * std::clamp(heat[x][y], 0.f, 1.f)));
		}
	}
	if (!cv::imwrite(file, map)) {
		throw std::runtime_error("cannot write " + file);
	}
}

int glareMap(const std::vector<std::string>& arguments)
{
	bool cnn = false;
	std::string out;
	const std::vector<std::string> files = ImageFiles("glare-map", arguments, [&](size_t& i) {
		if (arguments[i] == "--cnn") {
			cnn = true;
		} else if (arguments[i] == "--out") {
			out = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	if (files.size() != 1) {
		throw CUsageError("glare-map takes one image file");
	}
	// The features detector takes gray and colour pages.
	const LObj::CPtr<Image::IImage> image = GrayIfBlackAndWhite(ReadImageArgument(files[0]));
	const LObj::CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	LObj::CArray<LObj::CArray<float>> heat;
	assessment->CalculateGlareHeatmap(image.Ptr(), heat, cnn);
	const wchar_t* network = cnn ? L"CANGlareDetector.cnnmodel" : L"glareDetector.cnnmodel";
	const float threshold = networkThreshold(network);
	const int rows = heat.IsEmpty() ? 0 : heat[0].Size();
	std::string glare;
	for (int x = 0; x < heat.Size(); x++) {
		for (int y = 0; y < heat[x].Size(); y++) {
			if (heat[x][y] > threshold) {
				glare += std::string(glare.empty() ? "" : ", ") + "[" + std::to_string(x) + ", " +
				         std::to_string(y) + "]";
			}
		}
	}
	if (!out.empty()) {
		writeMap(out, heat, rows);
	}
	std::printf("{\"image\": %s, \"network\": %s, \"columns\": %d, \"rows\": %d, \"threshold\": %s, "
	            "\"glare\": [%s]}\n",
	            JsonText(files[0]).c_str(), JsonString(network).c_str(), heat.Size(), rows,
	            JsonNumber(threshold).c_str(), glare.c_str());
	return 0;
}

const CVerbRegistrar
    registrar({"glare-map", "[--cnn] [--out MAP.png] IMAGE",
               "the glare heat map of the features (or, --cnn, the CNN) detector: its shape, "
               "threshold and glare cells as JSON; --out writes the map as a gray image",
               glareMap});

} // namespace

} // namespace Analyse
