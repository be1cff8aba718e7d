#pragma once
// The clean page's words with their boxes, as `pdftotext -bbox` writes them (an XHTML page of
// <word xMin= yMin= xMax= yMax=> elements in points), and the part of the page the evaluation's reader
// reads: the window of a third of the width and a quarter of the height that holds the most characters
// of whole words, so that Tesseract reads a twelfth of every page instead of all of it.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace QualityTraining {

struct CPageWord
{
	// In points.
	cv::Rect2d Box;
	std::string Text;
};

struct CPageWords
{
	// The page's size in points.
	double Width = 0;
	double Height = 0;
	std::vector<CPageWord> Words;
};

// std::runtime_error for a file without a page.
CPageWords ReadPageWords(const std::string& path);

struct CReadWindow
{
	cv::Rect Window;
	// The words wholly inside it, separated by spaces.
	std::string Text;
};

// The window on an image of the size of the page drawn at any resolution.
CReadWindow DensestWindow(const CPageWords& words, cv::Size image);

} // namespace QualityTraining
