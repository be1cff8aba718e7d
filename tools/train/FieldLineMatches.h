#pragma once
// Which marked field lines of a card the identity-document reader read: a line is read when the
// reader reports a line of the same field name that overlaps it by an intersection over union of
// at least 0.5, each reported line matching one marked line, the best overlaps first.

#include <CardMatches.h>
#include <TextRenderer.h>

#include <Image/IDReader.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace FieldLineMatches {

constexpr double LeastIoU = 0.5;

struct CLine
{
	std::string Name;
	std::vector<cv::Point2f> Quadrangle;
};

// The value lines of a rendered card.
inline std::vector<CLine> MarkedLines(const TextRender::CSample& card)
{
	std::vector<CLine> lines;
	for (const TextRender::CCardField& field : card.Fields) {
		for (const TextRender::CQuad& line : field.Lines) {
			lines.push_back({field.Name, std::vector<cv::Point2f>(line.begin(), line.end())});
		}
	}
	return lines;
}

// The field lines of a reading, on the image that was read; none without a result.
inline std::vector<CLine> ReadLines(const Image::IIDReaderResult* result)
{
	std::vector<CLine> lines;
	for (int i = 0; result != nullptr && i < result->GetFieldsCount(); i++) {
		const Image::IFieldInformation* field = result->GetField(i);
		CLine line{LObj::Utf8FromUnicode(field->GetName()), {}};
		for (int c = 0; c < 4; c++) {
			const CFPoint corner = field->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
			line.Quadrangle.emplace_back(static_cast<float>(corner.x), static_cast<float>(corner.y));
		}
		lines.push_back(line);
	}
	return lines;
}

// For each marked line, whether it was read.
inline std::vector<bool> Read(const std::vector<CLine>& marked, const std::vector<CLine>& read)
{
	std::vector<std::tuple<double, size_t, size_t>> pairs;
	for (size_t m = 0; m < marked.size(); m++) {
		std::vector<cv::Point2f> markedHull;
		cv::convexHull(marked[m].Quadrangle, markedHull);
		for (size_t r = 0; r < read.size(); r++) {
			std::vector<cv::Point2f> readHull;
			cv::convexHull(read[r].Quadrangle, readHull);
			const double overlap = CardMatches::QuadrangleIoU(markedHull, readHull);
			if (marked[m].Name == read[r].Name && overlap >= LeastIoU) {
				pairs.emplace_back(overlap, m, r);
			}
		}
	}
	std::sort(pairs.rbegin(), pairs.rend());
	std::vector<bool> markedRead(marked.size(), false);
	std::vector<bool> readUsed(read.size(), false);
	for (const auto& [overlap, m, r] : pairs) {
		if (!markedRead[m] && !readUsed[r]) {
			markedRead[m] = readUsed[r] = true;
		}
	}
	return markedRead;
}

inline int ReadCount(const std::vector<CLine>& marked, const std::vector<CLine>& read)
{
	const std::vector<bool> flags = Read(marked, read);
	return static_cast<int>(std::count(flags.begin(), flags.end(), true));
}

} // namespace FieldLineMatches
