/*
 * Turns rows of six floats into detection objects, leaving out rows whose class is negative.
 */
#include <KelpML/Dnn/DenseDetection.h>

#include <LObj/Errors.h>

#include <cmath>

namespace KelpML::DenseDetection {

void CObjDet::ReadFrom(const float* data, int count, LObj::CArray<CObjDet>& detections, bool negateLeftTop)
{
	constexpr int RowSize = 6;
	LOBJ_CHECK(detections.IsEmpty());
	LOBJ_CHECK(count >= 0 && count % RowSize == 0);
	LOBJ_CHECK(data != nullptr || count == 0);
	const double sign = negateLeftTop ? -1.0 : 1.0;
	for (const float* row = data; row < data + count; row += RowSize) {
		// Skipped rows make the result shorter than count / 6: 18 floats with one such row give 2
		// detections.
		if (row[4] < 0) {
			continue;
		}
		CObjDet detection;
		detection.Top = sign * row[0];
		detection.Left = sign * row[1];
		detection.Bottom = row[2];
		detection.Right = row[3];
		// Rounds to the nearest integer, so 2.9999 becomes 3, not 2.
		detection.Class = static_cast<int>(std::lround(row[4]));
		detection.Conf = row[5];
		detections.Add(detection);
	}
}

} // namespace KelpML::DenseDetection
