#pragma once
// What the face tests share: the portrait fixture, a patterns folder that holds the model package's
// cascades, and the same picture as OpenCV sees it.

#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

namespace FaceTests {

inline const std::string PortraitFile = std::string(FACES_TEST_DATA) + "/astronaut-portrait.png";
inline const std::filesystem::path CascadesFolder = MODEL_CASCADES;
inline const char* const FaceCascade = "haarcascade_frontalface_alt2.xml";
inline const char* const EyeCascade = "haarcascade_eye.xml";
inline const std::string CascadesInPatterns = "openCV/data/haarcascades/";

// The portrait as OpenCV reads it, in colour (BGR).
inline cv::Mat Portrait()
{
	const cv::Mat portrait = cv::imread(PortraitFile, cv::IMREAD_COLOR);
	LOBJ_CHECK(!portrait.empty());
	return portrait;
}

// A patterns folder with the cascade files named (copies of the model package's).
class CFacePatterns : public TestSupport::CPatternsFolder
{
public:
	explicit CFacePatterns(std::initializer_list<const char*> cascades) : CPatternsFolder("faces")
	{
		for (const char* cascade : cascades) {
			AddCascade(cascade);
		}
	}
	void AddCascade(const char* cascade) const
	{
		std::filesystem::create_directories(Root() / CascadesInPatterns);
		std::filesystem::copy_file(CascadesFolder / cascade, Root() / CascadesInPatterns / cascade);
	}
	std::filesystem::path CascadePath(const char* cascade) const
	{
		return Root() / CascadesInPatterns / cascade;
	}
};

} // namespace FaceTests
