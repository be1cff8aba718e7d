// The active-shape-model library's three entry points on OpenCV. A search finds the largest frontal
// face of the open image (histogram-equalised) and the eyes in the upper half of its box, and
// places the mean face shape there: by the similarity that takes the shape's eye centres onto the
// detected ones when both eyes are found, else by stretching the shape's box onto the face box.
// The shape is placed, not fitted: no landmark model is trained here.
//
// Like the library it stands in for, it keeps one current image for the process: one caller at a
// time.

#include "MeanShape.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#define STASM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct CState
{
	cv::CascadeClassifier Faces;
	cv::CascadeClassifier Eyes;
	cv::Mat Image;
	int MinFaceWidthPercent = 10;
};

CState& state()
{
	static CState instance;
	return instance;
}

cv::Rect largest(const std::vector<cv::Rect>& rects)
{
	return *std::max_element(rects.begin(), rects.end(),
	                         [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
}

cv::Point2f centre(const cv::Rect& r)
{
	return {r.x + r.width / 2.f, r.y + r.height / 2.f};
}

// The largest eye on each side of the face's middle, in image coordinates; none unless both are
// found.
std::optional<std::pair<cv::Point2f, cv::Point2f>> findEyes(const cv::Mat& image, const cv::Rect& face)
{
	const cv::Rect upperHalf(face.x, face.y, face.width, face.height / 2);
	std::vector<cv::Rect> eyes;
	const int minEye = std::max(1, face.width / 10);
	state().Eyes.detectMultiScale(image(upperHalf), eyes, 1.1, 3, 0, cv::Size(minEye, minEye));
	const float middle = face.width / 2.f;
	std::optional<cv::Rect> left;
	std::optional<cv::Rect> right;
	for (const cv::Rect& eye : eyes) {
		std::optional<cv::Rect>& side = centre(eye).x < middle ? left : right;
		if (!side || eye.area() > side->area()) {
			side = eye;
		}
	}
	if (!left || !right) {
		return std::nullopt;
	}
	const cv::Point2f offset(static_cast<float>(upperHalf.x), static_cast<float>(upperHalf.y));
	return std::make_pair(centre(*left) + offset, centre(*right) + offset);
}

void placeByEyes(const std::pair<cv::Point2f, cv::Point2f>& eyes, float* landmarks)
{
	using Complex = std::complex<float>;
	const Complex from(Asm::MeanShape[Asm::LeftEyeCentre].x, Asm::MeanShape[Asm::LeftEyeCentre].y);
	const Complex fromOther(Asm::MeanShape[Asm::RightEyeCentre].x, Asm::MeanShape[Asm::RightEyeCentre].y);
	const Complex to(eyes.first.x, eyes.first.y);
	const Complex toOther(eyes.second.x, eyes.second.y);
	// Rotation and scale in one complex factor.
	const Complex factor = (toOther - to) / (fromOther - from);
	for (int i = 0; i < Asm::LandmarkCount; i++) {
		const Complex placed = to + factor * (Complex(Asm::MeanShape[i].x, Asm::MeanShape[i].y) - from);
		landmarks[2 * i] = placed.real();
		landmarks[2 * i + 1] = placed.imag();
	}
}

void placeByBox(const cv::Rect& face, float* landmarks)
{
	for (int i = 0; i < Asm::LandmarkCount; i++) {
		landmarks[2 * i] = face.x + Asm::MeanShape[i].x * face.width;
		landmarks[2 * i + 1] = face.y + Asm::MeanShape[i].y * face.height;
	}
}

} // namespace

// Loads the frontal-face and eye cascades of OpenCV's data from the directory; 0 when either fails.
STASM_EXPORT int stasm_init(const char* directory, int /*trace*/)
{
	if (directory == nullptr) {
		return 0;
	}
	try {
		const std::string folder = std::string(directory) + "/";
		CState& s = state();
		return s.Faces.load(folder + "haarcascade_frontalface_alt2.xml") &&
		               s.Eyes.load(folder + "haarcascade_eye.xml")
		           ? 1
		           : 0;
	} catch (const cv::Exception&) {
		return 0;
	}
}

// Keeps a copy of the width x height gray bytes (handed over complemented, 255 - v, and turned back
// here). Faces narrower than minWidthPercent of the image width are not searched for.
STASM_EXPORT int stasm_open_image(const char* bytes, int width, int height, const char* /*path*/,
                                  int /*multiFace*/, int minWidthPercent)
{
	CState& s = state();
	s.Image.release();
	if (width < 0 || height < 0 || (bytes == nullptr && width * height > 0)) {
		return 0;
	}
	try {
		if (width > 0 && height > 0) {
			const cv::Mat handed(height, width, CV_8U,
			                     const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(bytes)));
			cv::bitwise_not(handed, s.Image);
		}
		s.MinFaceWidthPercent = std::clamp(minWidthPercent, 0, 100);
		return 1;
	} catch (const cv::Exception&) {
		return 0;
	}
}

// Sets *found to 1 and fills the 154 floats with the 77 (x, y) landmarks of the largest face; a
// picture without a face sets *found to 0 and still succeeds. 0 without cascades or image.
STASM_EXPORT int stasm_search_auto(int* found, float* landmarks)
{
	if (found == nullptr || landmarks == nullptr) {
		return 0;
	}
	*found = 0;
	CState& s = state();
	if (s.Faces.empty() || s.Eyes.empty() || s.Image.empty()) {
		return 0;
	}
	try {
		cv::Mat equalised;
		cv::equalizeHist(s.Image, equalised);
		const int minFace = s.Image.cols * s.MinFaceWidthPercent / 100;
		std::vector<cv::Rect> faces;
		s.Faces.detectMultiScale(equalised, faces, 1.1, 3, 0, cv::Size(minFace, minFace));
		if (faces.empty()) {
			return 1;
		}
		const cv::Rect face = largest(faces);
		if (const auto eyes = findEyes(equalised, face)) {
			placeByEyes(*eyes, landmarks);
		} else {
			placeByBox(face, landmarks);
		}
		*found = 1;
		return 1;
	} catch (const cv::Exception&) {
		return 0;
	}
}
