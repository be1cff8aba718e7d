#pragma once
// Fields of fixed forms, blank and filled in, for the form-field filters' networks. Deterministic
// from a seed.
//
// A field is a box, a comb of cells or a line to write on, with a printed caption in DejaVu or Noto,
// printed in black or in a colour. It is filled in by pen: letters and digits in OpenCV's Hershey
// faces (one a cell in combs), smoothed random trajectories of varying width, ticks and crosses, or a
// date stamp. The blank template and every filling are separate scans of the field: each is shifted,
// turned and scaled a little, with its own paper, blur, noise, JPEG and colour cast. The fillings of
// one field share its printed form and differ in what is written.

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace TextRender {

// One scan of the field: the image (8-bit BGR) and its masks (8-bit, 255 where the ink covers the
// pixel by at least half): the filled-in strokes and the printed form.
struct CFieldScan
{
	cv::Mat Image;
	cv::Mat StrokeMask;
	cv::Mat FormMask;
};

struct CFieldSample
{
	std::string Layout;  // "box", "comb" or "line"
	CFieldScan Template; // the blank form: no strokes
	std::vector<CFieldScan> Fillings;
};

// What a filter left of a scan's strokes and printed form, summed over fields (the training kit's
// figures count alike): ink is what is darker than halfway between the scan's paper and its strokes'
// ink; printed-form pixels next to a stroke are left out.
struct CFieldFigures
{
	double Found = 0;        // ink pixels of the results
	double FoundStrokes = 0; // of them on strokes
	double Strokes = 0;
	double Form = 0;
	double FormLeft = 0; // printed-form pixels that the results leave without ink

	// `result`: the filter's image of the scan (gray or BGR, the scan's size); std::invalid_argument
	// for another size or a scan without strokes or paper.
	void Add(const CFieldScan& scan, const cv::Mat& result);
	double FMeasure() const;
	double FormLeftWhite() const;
};

class CFieldRenderer
{
public:
	// Captions in Debian's DejaVu and Noto faces; std::runtime_error when none is installed.
	CFieldRenderer();

	// The field of the seed with `fillings` fillings (at least 1): the same seed gives the same field,
	// and its first fillings whatever their number.
	CFieldSample Render(uint64_t seed, int fillings) const;

private:
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
};

} // namespace TextRender
