#pragma once
// Detections that a dense detection network writes as rows of six floats: top, left, bottom, right
// (fractions of the image height and width), class, confidence.

#include <LObj/Array.h>

namespace KelpML::DenseDetection {

// One decoded detection; the sides are fractions of the image width and height.
class CObjDet
{
public:
	double Left = 0;
	double Top = 0;
	double Right = 0;
	double Bottom = 0;
	int Class = -1;
	float Conf = -1;

	// Decodes count values (a multiple of six) into the empty detections array, in row order. Rows
	// of a negative class are skipped; the class is rounded half away from zero. With negateLeftTop
	// the left and top values are stored negated.
	static void ReadFrom(const float* data, int count, LObj::CArray<CObjDet>& detections, bool negateLeftTop);
};

} // namespace KelpML::DenseDetection
