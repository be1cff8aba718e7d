// analyse faces [--mode cascade|network] [--best] [--landmarks] [--draw OUT.png] IMAGE…: the faces of
// each image as rectangles (right and bottom one past the face), with --landmarks the 77 landmarks
// of the largest face beside its rectangle, as JSON, and drawn on a copy of the image.

#include "Analyse.Drawing.h"
#include "Analyse.Verbs.h"

#include <Image/FaceAlignment.h>
#include <Image/FaceDetector.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace Analyse {

namespace {

// What the command line asks for, filled by parse and read-only afterwards. Draw stays empty when
// no drawing is wanted, and faces tests it that way.
struct COptions
{
	Image::TFaceDetectorMode Mode = Image::FDM_OpenCv; // no face network ships
	bool Best = false;
	bool Landmarks = false;
	std::string Draw;
	std::vector<std::string> Images;
};

// ImageFiles walks the arguments and offers them to the callback, which answers true for an option
// it has dealt with and false for one it does not know. The index goes by reference so that
// OptionValue can step over the option's value.
COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	options.Images = ImageFiles("faces", arguments, [&](size_t& i) {
		const std::string& argument = arguments[i];
		if (argument == "--mode") {
			const std::string& mode = OptionValue(arguments, i);
			if (mode == "cascade") {
				options.Mode = Image::FDM_OpenCv;
			} else if (mode == "network") {
				options.Mode = Image::FDM_NeuralNet;
			} else {
				throw CUsageError("unknown face detection mode: " + mode + " (cascade or network)");
			}
		} else if (argument == "--best") {
			options.Best = true;
		} else if (argument == "--landmarks") {
			options.Landmarks = true;
		} else if (argument == "--draw") {
			options.Draw = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	// There is a single output path, so with several images each drawing would overwrite the one
	// before. The check has to wait until the whole command line has been read.
	if (!options.Draw.empty() && options.Images.size() != 1) {
		throw CUsageError("--draw takes one image");
	}
	return options;
}

// The numbers are the rectangle's own edges: a face at left 10 with a width of 50 prints right as
// 60.
std::string rectJson(const LObj::CRect& r)
{
	return "{\"left\": " + std::to_string(r.left) + ", \"top\": " + std::to_string(r.top) +
	       ", \"right\": " + std::to_string(r.right) + ", \"bottom\": " + std::to_string(r.bottom) + "}";
}

// Six significant digits, so 123.45678 prints as 123.457. The longest text %.6g makes of a double
// is far shorter than the 32 characters of the buffer.
std::string number(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.6g", value);
	return text;
}

// Starts from the image file and not from the decoded image, so the marks go onto a fresh picture.
// Both arrays may be empty; the output is then written without any marks.
void draw(const std::string& image, const std::string& output, const LObj::CArray<LObj::CRect>& faces,
          const LObj::CArray<CFPoint>& landmarks)
{
	CDrawing picture(image);
	for (const LObj::CRect& face : faces) {
		picture.Rectangle(cv::Rect(face.left, face.top, face.Width(), face.Height()));
	}
	for (const CFPoint& point : landmarks) {
		picture.Dot(cv::Point2d(point.x, point.y), 2);
	}
	picture.Write(output);
}

// Creates the detector, its parameters and, if asked for, the landmark finder once, and uses them
// for all the images. Each image gets one JSON object, printed piece by piece in the order of its
// keys, so the order of the printf calls is the output format.
int faces(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const auto detector =
	    LObj::CastOrFail<Image::IFaceDetector>(LObj::DoCreateObject(L"Image.Analysis.FaceDetector"));
	const auto params = LObj::CastOrFail<Image::IFaceDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.FaceDetectorParams"));
	params->SetMode(options.Mode);
	params->SetOptionBestDetectionOnly(options.Best);
	// Stays null without --landmarks. The null is tested for each image to decide whether the
	// "landmarks" key is printed at all, as opposed to printed with the value null.
	LObj::CPtr<Image::IFaceAlignment> alignment;
	if (options.Landmarks) {
		alignment =
		    LObj::CastOrFail<Image::IFaceAlignment>(LObj::DoCreateObject(L"Image.Analysis.FaceAlignment"));
	}
	return ForEachImage(options.Images, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> image = ReadImage(file);
		LObj::CArray<LObj::CRect> found;
		detector->DetectFaces(image.Ptr(), found, params.Ptr());
		std::printf("{\"image\": %s, \"mode\": \"%s\", \"count\": %d, \"faces\": [", JsonText(file).c_str(),
		            options.Mode == Image::FDM_OpenCv ? "cascade" : "network", found.Size());
		for (int i = 0; i < found.Size(); i++) {
			// The comma goes before each face but the first, so no faces at all still give a valid
			// empty array.
			std::printf("%s\n  %s", i > 0 ? "," : "", rectJson(found[i]).c_str());
		}
		std::printf("]");
		// Declared outside the condition because draw takes it in either case; without --landmarks
		// it is empty and no dots are drawn.
		LObj::CArray<CFPoint> landmarks;
		if (alignment != nullptr) {
			std::printf(", \"landmarks\": ");
			// The landmark search gets the image alone, not the rectangles found above, so the
			// face printed beside the points is picked separately, by area. The test for an empty
			// list must come before max_element, whose result could not be dereferenced without a
			// face. Of faces with equal areas the first one wins.
			if (alignment->FindStasmLandmarks(image.Ptr(), landmarks) && !found.IsEmpty()) {
				const LObj::CRect largest = *std::max_element(
				    found.begin(), found.end(),
				    [](const LObj::CRect& a, const LObj::CRect& b) { return a.Area() < b.Area(); });
				std::printf("{\"face\": %s, \"points\": [", rectJson(largest).c_str());
				for (int i = 0; i < landmarks.Size(); i++) {
					std::printf("%s[%s, %s]", i > 0 ? ", " : "", number(landmarks[i].x).c_str(),
					            number(landmarks[i].y).c_str());
				}
				std::printf("]}");
			} else {
				std::printf("null");
			}
		}
		std::printf("}\n");
		if (!options.Draw.empty()) {
			draw(file, options.Draw, found, landmarks);
		}
	});
}

const CVerbRegistrar registrar({"faces",
                                "[--mode cascade|network] [--best] [--landmarks] [--draw OUT.png] IMAGE...",
                                "find the faces of each image and print their rectangles (and the largest "
                                "face's landmarks) as JSON",
                                faces});

} // namespace

} // namespace Analyse
