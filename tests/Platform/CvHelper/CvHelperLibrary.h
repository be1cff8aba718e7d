#pragma once
// The helper library as the tests reach it: loaded by its path, objects made by its exports, and a
// synthetic picture with corners, blobs and text.

#include <cvHelper/Exports.h>
#include <cvHelper/Records.h>

#include <LObj/Module.h>

#include <opencv2/core.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CvHelperTesting {

inline LObj::CDll& Library()
{
	static LObj::CDll library(LObj::UnicodeFromUtf8(CV_HELPER_PATH));
	return library;
}

// An object of the library, released by its kind's export.
template <class I>
std::unique_ptr<I, cvHelper::TReleaseFunction<I>> Make(const char* create, const char* release)
{
	const auto createFunction = Library().GetFunction<cvHelper::TCreateFunction<I>>(create);
	const auto releaseFunction = Library().GetFunction<cvHelper::TReleaseFunction<I>>(release);
	if (createFunction == nullptr || releaseFunction == nullptr) {
		throw std::runtime_error(std::string("missing export ") + create);
	}
	return std::unique_ptr<I, cvHelper::TReleaseFunction<I>>(createFunction(), releaseFunction);
}

// A checkerboard, discs of several sizes and a line of text on white.
cv::Mat SyntheticPicture();

// The view of a picture as the module hands it over: the complement of every byte.
class CComplementedView
{
public:
	explicit CComplementedView(const cv::Mat& picture);
	const cvHelper::CImageView* View() const { return &view; }

private:
	std::vector<uint8_t> bytes;
	cvHelper::CImageView view{};
};

} // namespace CvHelperTesting
