// Writes the hand-set language-group networks of the detector tests into a folder, so that the host
// tool's checks can run the detectors on them: WriteLanguageGroupTestNetworks FOLDER.

#include <LanguageGroupTestNetworks.h>

#include <LObj/Strings.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteLanguageGroupTestNetworks FOLDER\n");
		return 2;
	}
	try {
		const std::string folder = argv[1];
		const auto write = [&](const LObj::CPtr<Image::Cnn::CNetworkStorage>& storage, const char* name) {
			Image::Cnn::WriteCnnModel(*storage, LObj::UnicodeFromUtf8(folder + "/" + name));
		};
		write(LanguageGroupTest::PatchNetwork(), "Image.PatchLanguageGroupsClassifier.cnnmodel");
		// Groups 0 and 3 above their thresholds, group 1 below.
		std::vector<float> probabilities(13, 0.1f);
		probabilities[0] = 0.9f;
		probabilities[1] = 0.2f;
		probabilities[3] = 0.8f;
		write(LanguageGroupTest::PageNetwork("Image", 1, probabilities),
		      "Image.LanguageGroupPostProcessor.cnnmodel");
		// Group 0 follows a segment's lightness, group 1 its darkness.
		write(LanguageGroupTest::SegmentNetwork({1, -1, 0, 0, 0}, {0, 1, 0, 0, 0}),
		      "LanguageGroupDetectionForA4DocSegmentsModel.cnnmodel");
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteLanguageGroupTestNetworks: %s\n", error.what());
		return 1;
	}
	return 0;
}
