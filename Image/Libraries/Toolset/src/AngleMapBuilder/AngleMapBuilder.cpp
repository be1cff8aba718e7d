// Angle maps from segments through a distance transform, isolines traced along them, and the
// nearest-point searches on isolines.

#include <AngleMapBuilder.h>

#include <ImageServicesFacades.h>
#include <RasterLineSegmentIterator.h>

#include <Cobalt.Geometry.h>

#include <Image/ImageTransformationServices.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numbers>

namespace Image {

namespace {

using Cobalt::Geometry::CFVector;
using TIsoline = LObj::CArray<LObj::CPoint>;

// Turns line segments into a gray map of local angles, follows that map to draw isolines, and
// finds the point or isoline nearest to a position. The map builder paints accepted segments into
// a reduced raster and gives every pixel the angle of its nearest painted pixel, coded as one
// byte. The tracer decodes those bytes, so encodeAngle and decodeAngle must change together.
// Isolines are stored in the order of their seeds across the direction; the extension step and the
// nearest-isoline search both work with that order.
constexpr double Pi = std::numbers::pi;
// Resolution of the working rasters (they carry no physical size).
constexpr int RasterResolution = 300;

int roundHalfAway(double value)
{
	// The cast truncates toward zero, so half is added away from zero first: 2.5 gives 3 and -2.5
	// gives -3. A position of -0.4 gives 0 and so still counts as pixel 0.
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

uint8_t encodeAngle(double angle)
{
	// The codes are linear, with 127 for no turn, 0 for -Pi/4 and 254 for Pi/4; one level is
	// Pi/508, about 0.35 degrees. The extra 0.5 in 127.5 makes the truncating cast round to the
	// nearest level, and steeper angles saturate at 0 or 255.
	return static_cast<uint8_t>(std::min(std::max(127.5 + angle * 508 / Pi, 0.0), 255.0));
}

double decodeAngle(uint8_t level)
{
	// Inverse of encodeAngle: 127 * Pi / 508 is exactly Pi/4, so level 127 decodes to a zero turn.
	return level * Pi / 508 - Pi / 4;
}

// The signed angle from the segment to the direction, a segment and its reverse alike.
double segmentAngle(const Cobalt::Geometry::CSegment& segment, const CFVector& direction)
{
	const CFVector vector(CFPoint(segment.start), CFPoint(segment.end));
	double angle = CFVector::AngleInRadians(vector, direction);
	// Folding by half a turn makes the order of the segment's ends irrelevant: 170 degrees becomes
	// -10, the same as for the reversed segment.
	if (angle > Pi / 2) {
		angle -= Pi;
	} else if (angle < -Pi / 2) {
		angle += Pi;
	}
	return angle;
}

// The pixel of a point, through the converter (the pixel's centre is converted).
LObj::CPoint convertPixel(const ICoordinatesConverter* converter, const LObj::CPoint& point)
{
	CFPoint centre(point.x + 0.5, point.y + 0.5);
	converter->ConvertForward(centre);
	// Floor, not a cast, because segments may reach outside the raster: -0.3 must become pixel -1,
	// which the painter skips, and not pixel 0.
	return LObj::CPoint(static_cast<int>(std::floor(centre.x)), static_cast<int>(std::floor(centre.y)));
}

template <class T> LObj::CPtr<T> createByName(const wchar_t* name)
{
	return FacadesDetail::CreateByName<T>(name);
}

// Follows the map from the start in steps of `step` pixels along the direction, each step turned by
// the angle stored under the current point, while the point stays on the map.
void trackLine(const uint8_t* const* rows, const CFVector& direction, const CFPoint& start,
               const LObj::CSize& size, double step, TIsoline& points)
{
	LOBJ_CHECK(points.IsEmpty());
	// The direction must not be zero; BuildIsolines checks this before tracing.
	const CFVector unit = direction.Normalized();
	const double sx = step * unit.x;
	const double sy = step * unit.y;
	double x = start.x;
	double y = start.y;
	for (;;) {
		const int rx = roundHalfAway(x);
		const int ry = roundHalfAway(y);
		// A start outside the map ends the loop at once and leaves the points empty, which
		// BuildIsolines relies on for seeds past the edge.
		if (rx < 0 || rx >= size.cx || ry < 0 || ry >= size.cy) {
			break;
		}
		points.Add(LObj::CPoint(rx, ry));
		// The stored angle is relative to the fixed direction, so each step turns the original
		// vector and turns do not accumulate. A decoded angle is at most slightly over 45 degrees,
		// so every step moves forward along the direction and the loop must leave the map.
		const double angle = decodeAngle(rows[ry][rx]);
		const double c = std::cos(angle);
		const double s = std::sin(angle);
		// Rotation by minus the angle, which undoes the angle measured from segment to direction
		// and so yields the segment's own course. The same formula serves the backward trace,
		// since turning the opposite vector gives the opposite step.
		x += sx * c + sy * s;
		y += -sx * s + sy * c;
	}
}

// The point of the source nearest to `target` followed from `first` in steps of `delta`, as the
// index where six consecutive points brought no improvement; -1 when the source ends before that.
int findAnchor(const TIsoline& source, const LObj::CPoint& target, int first, int delta)
{
	Cobalt::Geometry::CDistance best(INT_MAX, 1);
	int misses = 0;
	for (int i = first; i >= 0 && i < source.Size(); i += delta) {
		const Cobalt::Geometry::CDistance distance = Cobalt::Geometry::Distance(target, source[i]);
		// Strict comparison: a point equally far away counts as a miss.
		if (distance < best) {
			best = distance;
			misses = 0;
		} else if (++misses == 6) {
			// Walking forward with the nearest point at index 10, points 11 to 16 are the six
			// misses and 16 is returned.
			return i;
		}
	}
	return -1;
}

// Continues the target before its first point with the shape of the source's beginning. Without an
// anchor inside the source nothing is added.
void appendLeft(TIsoline& target, const TIsoline& source)
{
	if (source.IsEmpty()) {
		return;
	}
	const int anchor = findAnchor(source, target.First(), 0, 1);
	if (anchor < 0) {
		return;
	}
	// The shift places the source's anchor on the target's first point, so the copied points lead
	// up to it without a jump. An anchor of 16 adds points 0 to 15; the anchor itself is left out
	// because the target already has that point. Nothing clips the shifted points to the map.
	const LObj::CPoint shift(target.First().x - source[anchor].x, target.First().y - source[anchor].y);
	TIsoline extended;
	extended.SetBufferSize(anchor + target.Size());
	for (int i = 0; i < anchor; i++) {
		extended.Add(LObj::CPoint(source[i].x + shift.x, source[i].y + shift.y));
	}
	extended.Add(target);
	extended.MoveTo(target);
}

// The mirror image: the target continued after its last point with the shape of the source's end.
void appendRight(TIsoline& target, const TIsoline& source)
{
	if (source.IsEmpty()) {
		return;
	}
	const int anchor = findAnchor(source, target.Last(), source.Size() - 1, -1);
	if (anchor < 0) {
		return;
	}
	const LObj::CPoint shift(target.Last().x - source[anchor].x, target.Last().y - source[anchor].y);
	// Starts after the anchor, which coincides with the target's last point after the shift.
	for (int i = anchor + 1; i < source.Size(); i++) {
		target.Add(LObj::CPoint(source[i].x + shift.x, source[i].y + shift.y));
	}
}

// Extends isolines that stop short of the map's edges: IsXTest tests x against 0 and the width,
// otherwise y against 0 and the height.
template <bool IsXTest> void expandIsolines(LObj::CArray<TIsoline>& isolines, const LObj::CSize& size)
{
	const int limit = IsXTest ? size.cx : size.cy;
	const auto coordinate = [](const LObj::CPoint& point) { return IsXTest ? point.x : point.y; };
	// The tests see every isoline as it was before any extension.
	LObj::CArray<bool> startTouches;
	LObj::CArray<bool> endTouches;
	// First and Last need non-empty isolines; BuildIsolines never stores an empty one.
	for (const TIsoline& isoline : isolines) {
		startTouches.Add(std::abs(coordinate(isoline.First())) <= 2);
		endTouches.Add(std::abs(coordinate(isoline.Last()) - limit) < 4);
	}
	bool isStartSeen = false;
	bool isEndSeen = false;
	int lastStart = -1;
	int lastEnd = -1;
	for (int i = 0; i < isolines.Size(); i++) {
		if (startTouches[i]) {
			if (!isStartSeen) {
				isStartSeen = true;
				for (int j = 0; j < i; j++) {
					appendLeft(isolines[j], isolines[i]);
				}
			}
			lastStart = i;
		}
		if (!endTouches[i]) {
			if (!isEndSeen) {
				isEndSeen = true;
				for (int j = 0; j < i; j++) {
					appendRight(isolines[j], isolines[i]);
				}
			}
			lastEnd = i;
		}
	}
	// Isolines before the first flagged one were extended from it in the loop above, and those
	// after the last flagged one are extended from it here. Unflagged isolines between the two
	// keep their starts.
	if (lastStart >= 0) {
		for (int j = lastStart + 1; j < isolines.Size(); j++) {
			appendLeft(isolines[j], isolines[lastStart]);
		}
	}
	if (lastEnd >= 0) {
		for (int j = lastEnd + 1; j < isolines.Size(); j++) {
			appendRight(isolines[j], isolines[lastEnd]);
		}
	}
}

// A start index for a search over n items: n (value - first) / (last - first), the span taken as 1
// when it is below 2, rounded and clamped.
int guessIndex(int n, double value, double first, double last)
{
	double span = last - first;
	if (span < 2) {
		span = 1;
	}
	// For 100 items spanning 0 to 200, the value 50 gives index 25. The clamp needs n of at least
	// 1, so callers return early on empty input. The result is only where a search begins.
	return std::clamp(roundHalfAway(n * (value - first) / span), 0, n - 1);
}

} // namespace

LObj::CPtr<IImage>
MapsBuilder::BuildAngleMapDistanceTransform(const LObj::CArray<Cobalt::Geometry::CSegment>& segments,
                                            const CFVector& direction, const LObj::CSize& size,
                                            double maxAngle, int reduction, double normalLength,
                                            bool stretchToSize, const IImage*)
{
	LOBJ_CHECK(!segments.IsEmpty());
	LOBJ_CHECK(reduction >= 1);
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const LObj::CSize reduced(size.cx / reduction, size.cy / reduction);
	// The division truncates, so a reduction larger than either side would leave an empty raster.
	LOBJ_CHECK(reduced.cx >= 1 && reduced.cy >= 1);
	const int pixelCount = reduced.cx * reduced.cy;
	LObj::CArray<int> angleIndex;
	// -1 means that no segment has painted the pixel; such an entry must never be used as an index
	// into angles.
	angleIndex.Add(-1, pixelCount);

	const LObj::CPtr<IImage> marks = services->CreateGrayImage(reduced.cx, reduced.cy, RasterResolution, 4);
	LOBJ_CHECK(marks != nullptr);
	const LObj::CPtr<IGrayImageWriter> markWriter(dynamic_cast<IGrayImageWriter*>(marks->GetWriter()));
	LOBJ_CHECK(markWriter != nullptr);
	LObj::CArray<uint8_t*> markRows;
	for (int y = 0; y < reduced.cy; y++) {
		uint8_t* row = markWriter->GetLineBuffer(y);
		std::fill(row, row + reduced.cx, uint8_t{0});
		markRows.Add(row);
	}
	const LObj::CPtr<ICoordinatesConverter> converter =
	    CreateConvertersCreator()->CreateResizeConverter(size, reduced);
	LOBJ_CHECK(converter != nullptr);

	LObj::CArray<double> angles;
	bool isPainted = false;
	for (const Cobalt::Geometry::CSegment& segment : segments) {
		// A segment of zero length has no direction to measure.
		if (segment.start == segment.end) {
			continue;
		}
		double angle = segmentAngle(segment, direction);
		const double length = Cobalt::Geometry::Distance(segment.start, segment.end).GetMetric();
		// Short segments are trusted less: with normalLength 50, a length of 20 scales an angle of
		// 0.5 down to 0.2. The limit below tests the scaled angle, so a short steep segment can
		// still pass. A normalLength of 0 never reaches the division.
		if (length < normalLength) {
			angle *= length / normalLength;
		}
		if (std::abs(angle) > maxAngle) {
			continue;
		}
		angles.Add(angle);
		// k keeps pointing at this segment's own angle while averaged entries are appended behind
		// it during the walk.
		const int k = angles.Size() - 1;
		CRasterLineSegmentIterator walk(convertPixel(converter.Ptr(), segment.start),
		                                convertPixel(converter.Ptr(), segment.end));
		for (;;) {
			const LObj::CPoint point = walk.GetCurrentPt();
			// Pixels outside the raster are skipped without ending the walk, so a segment that
			// starts outside still paints its inner part.
			if (point.x >= 0 && point.x < reduced.cx && point.y >= 0 && point.y < reduced.cy) {
				uint8_t& mark = markRows[point.y][point.x];
				int& index = angleIndex[point.y * reduced.cx + point.x];
				if (mark == 0) {
					mark = 255;
					index = k;
					isPainted = true;
				} else {
					// Where segments cross, the angles are averaged in segment order.
					angles.Add((angles[index] + angles[k]) / 2);
					index = angles.Size() - 1;
				}
			}
			// Tested after painting and before advancing, so the end pixel is painted too.
			if (walk.IsAtTheEnd()) {
				break;
			}
			walk.Next();
		}
	}
	for (int y = 0; y < reduced.cy; y++) {
		markWriter->CommitLine(y);
	}
	// Angles may exist while all their segments lie outside the raster. Without a painted pixel
	// the transform would have no nearest one to offer, so the caller gets null.
	if (angles.IsEmpty() || !isPainted) {
		return nullptr;
	}

	const LObj::CPtr<IImage> blackAndWhite = ConvertToBWImage(marks.Ptr(), 128, nullptr);
	LObj::CArray<int> nearest;
	LObj::CArray<float> distances;
	createByName<IImageTransformationServices>(L"Image.ImageTransformationServices")
	    ->DistanceTransform(blackAndWhite.Ptr(), 1, nearest, distances);
	LOBJ_CHECK(nearest.Size() == pixelCount);

	LObj::CPtr<IImage> map = services->CreateGrayImage(reduced.cx, reduced.cy, RasterResolution, 4);
	LOBJ_CHECK(map != nullptr);
	IGrayImageWriter* mapWriter = dynamic_cast<IGrayImageWriter*>(map->GetWriter());
	LOBJ_CHECK(mapWriter != nullptr);
	for (int y = 0; y < reduced.cy; y++) {
		uint8_t* row = mapWriter->GetLineBuffer(y);
		for (int x = 0; x < reduced.cx; x++) {
			// nearest holds row-major pixel indices of painted pixels, whose angleIndex entries
			// are therefore not -1.
			row[x] = encodeAngle(angles[angleIndex[nearest[y * reduced.cx + x]]]);
		}
		mapWriter->CommitLine(y);
	}
	// Without stretching, the map keeps the reduced size, and isolines traced on it are in reduced
	// pixels.
	if (stretchToSize && !(reduced == size)) {
		return StretchImage(map.Ptr(), size, 0, 0, SM_Default, nullptr);
	}
	return map;
}

void MapsBuilder::BuildIsolines(const IImage* angleMap, const CFVector& direction, double step,
                                LObj::CArray<TIsoline>& isolines, bool skipExpansion)
{
	LOBJ_CHECK(angleMap != nullptr);
	// The direction need not have unit length, but it is normalised and divided by later, so a
	// length below 1e-8 is refused.
	LOBJ_CHECK(direction.x * direction.x + direction.y * direction.y >= 1e-16);
	LOBJ_CHECK(step > 0);
	LOBJ_CHECK(isolines.IsEmpty());
	const LObj::CPtr<const IGrayImageReader> reader(
	    dynamic_cast<const IGrayImageReader*>(angleMap->GetReader()));
	LOBJ_CHECK(reader != nullptr);
	const LObj::CSize size(angleMap->GetImageInfo()->GetWidth(), angleMap->GetImageInfo()->GetHeight());
	LObj::CArray<const uint8_t*> rows;
	// All rows stay held until the end, since a trace can wander to any row.
	for (int y = 0; y < size.cy; y++) {
		rows.Add(reader->GetLine(y));
	}
	const double ax = std::abs(direction.x);
	const double ay = std::abs(direction.y);
	const bool isAlongX = ax > ay;
	// Seeds lie on the middle column or row, which a slanted direction crosses obliquely. For the
	// unit direction (0.8, 0.6) and step 10 they are 12.5 apart, which leaves 10 between the lines
	// measured across them.
	const double spacing = step / std::max(ax, ay);
	// With height 100 and spacing 10 this gives 11 seeds, the last at 100 and off the map, so the
	// far edge is covered and the extra seed yields nothing.
	const int seedCount = static_cast<int>(std::ceil((isAlongX ? size.cy : size.cx) / spacing + 1));
	const CFVector backward(-direction.x, -direction.y);
	for (int i = 0; i < seedCount; i++) {
		const CFPoint seed = isAlongX ? CFPoint(size.cx / 2, i * spacing) : CFPoint(i * spacing, size.cy / 2);
		TIsoline back;
		back.SetBufferSize(isAlongX ? size.cx : size.cy);
		trackLine(rows.GetPtr(), backward, seed, size, 3.0, back);
		TIsoline forth;
		forth.SetBufferSize(isAlongX ? size.cx : size.cy);
		trackLine(rows.GetPtr(), direction, seed, size, 3.0, forth);
		TIsoline isoline;
		isoline.SetBufferSize(back.Size() + forth.Size());
		for (int j = back.Size() - 1; j >= 0; j--) {
			isoline.Add(back[j]);
		}
		// Both traces begin with the seed; it was already added as back[0], so the forward part
		// starts at 1.
		for (int j = 1; j < forth.Size(); j++) {
			isoline.Add(forth[j]);
		}
		if (!isoline.IsEmpty()) {
			isolines.Add(std::move(isoline));
		}
	}
	if (!skipExpansion) {
		if (isAlongX) {
			expandIsolines<false>(isolines, size);
		} else {
			expandIsolines<true>(isolines, size);
		}
	}
	for (int y = 0; y < size.cy; y++) {
		reader->ReleaseLine(y);
	}
}

int MapsBuilder::SelectNearestPointIdx(const CFPoint& point, const TIsoline& isoline,
                                       Cobalt::Geometry::CFDistance& distance)
{
	const int n = isoline.Size();
	// The distance is left unwritten for an empty isoline, so callers must test the index first.
	if (n == 0) {
		return -1;
	}
	const LObj::CPoint& first = isoline.First();
	const LObj::CPoint& last = isoline.Last();
	// The index is estimated along the axis on which the ends differ more.
	const bool byX = std::abs(last.y - first.y) < std::abs(last.x - first.x);
	const int guess = byX ? guessIndex(n, point.x, first.x, last.x) : guessIndex(n, point.y, first.y, last.y);
	Cobalt::Geometry::CFDistance best(DBL_MAX);
	int result = guess;
	int lower = guess;
	int upper = guess;
	// Widens from the guess one index each way per round and stops at the fourth round in a row
	// without improvement. The result is the best point near the guess, so a strongly bent isoline
	// may have a closer one elsewhere.
	for (int misses = 0;; misses++) {
		const Cobalt::Geometry::CFDistance toLower =
		    Cobalt::Geometry::Distance(point, CFPoint(isoline[lower]));
		if (toLower < best) {
			best = toLower;
			result = lower;
			misses = 0;
		}
		const Cobalt::Geometry::CFDistance toUpper =
		    Cobalt::Geometry::Distance(point, CFPoint(isoline[upper]));
		if (toUpper < best) {
			best = toUpper;
			result = upper;
			misses = 0;
		} else if (misses > 3) {
			break;
		}
		// At an end the index stays put; the repeated point cannot be strictly closer, so the
		// misses still add up and the loop ends.
		lower = std::max(lower - 1, 0);
		upper = std::min(upper + 1, n - 1);
	}
	distance = best;
	return result;
}

LObj::CPoint MapsBuilder::SelectNearestPoint(const CFPoint& point, const TIsoline& isoline)
{
	Cobalt::Geometry::CFDistance distance;
	const int index = SelectNearestPointIdx(point, isoline, distance);
	// An empty isoline gives -1 and is the internal error here.
	LOBJ_CHECK(index >= 0 && index < isoline.Size());
	return isoline[index];
}

int MapsBuilder::SelectNearestIsoline(CFPoint point, const LObj::CArray<TIsoline>& isolines,
                                      LObj::CPoint& nearest, int guess)
{
	const int n = isolines.Size();
	if (n == 0) {
		return -1;
	}
	// -1 asks for an estimate from the starts of the first and last isolines; any other value is
	// taken as the caller's guess and clamped.
	if (guess == -1) {
		const TIsoline& firstLine = isolines.First();
		const TIsoline& lastLine = isolines.Last();
		if (firstLine.IsEmpty() || lastLine.IsEmpty()) {
			guess = 0;
		} else {
			const LObj::CPoint& first = firstLine.First();
			const LObj::CPoint& last = lastLine.First();
			const bool byY = std::abs(last.x - first.x) < std::abs(last.y - first.y);
			guess = byY ? guessIndex(n, point.y, first.y, last.y) : guessIndex(n, point.x, first.x, last.x);
		}
	}
	guess = std::clamp(guess, 0, n - 1);
	Cobalt::Geometry::CFDistance best(DBL_MAX);
	int result = -1;
	// Whether the isoline's nearest point beats the best so far (an empty isoline never does).
	const auto tryIsoline = [&](int index) {
		Cobalt::Geometry::CFDistance distance;
		const int pointIndex = SelectNearestPointIdx(point, isolines[index], distance);
		// nearest and result change only on a strict improvement, so they stay in step and the
		// isoline found first wins a tie.
		if (pointIndex < 0 || !(distance < best)) {
			return false;
		}
		best = distance;
		nearest = isolines[index][pointIndex];
		result = index;
		return true;
	};
	int lower = guess;
	int upper = guess;
	// The same widening search as over points, now over isolines, so it relies on neighbours in
	// the array lying near each other.
	for (int misses = 0;; misses++) {
		if (tryIsoline(upper)) {
			misses = 0;
		}
		if (tryIsoline(lower)) {
			misses = 0;
		} else if (misses > 3) {
			break;
		}
		upper = std::min(upper + 1, n - 1);
		lower = std::max(lower - 1, 0);
	}
	// Still -1 when no visited isoline had a point; nearest is then untouched.
	return result;
}

} // namespace Image
