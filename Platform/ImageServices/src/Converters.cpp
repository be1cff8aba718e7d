/*
 * Maps points, rectangles and regions between a source image and its transformed one through a
 * chain of steps. A chain runs its steps first to last going forward and last to first going
 * backward. The steps made here scale and shift each axis, apply a 3 x 3 matrix, invert another
 * step, or lay out pages that have chains of their own. Coordinates are continuous, pixel x
 * covering x to x + 1, so whole pixels are mapped by their centres. Chains share their steps,
 * which must stay unchanged once appended. Loading checks a record before it replaces the object's
 * state.
 */
#include "Converters.h"

#include "Region.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Image::EngineServices {

// An object record in an archive starts with its class name, so renaming a class here would leave
// stored chains that use it unreadable.
LOBJ_REGISTER_CLASS(CCompoundConverter, L"Image.CompoundCoordinatesConverter");
LOBJ_REGISTER_CLASS(CConvertersCreator, L"Image.CoordinatesConvertersCreator");
LOBJ_REGISTER_CLASS(CAxisConverter, L"Image.AxisCoordinatesConverter");
LOBJ_REGISTER_CLASS(CMatrixConverter, L"Image.MatrixCoordinatesConverter");
LOBJ_REGISTER_CLASS(CInverseConverter, L"Image.InverseCoordinatesConverter");
LOBJ_REGISTER_CLASS(CPagesConverter, L"Image.PagesCoordinatesConverter");

namespace {

// The fewest bytes of an object record: its class name's length.
constexpr int MinRecordSize = sizeof(int32_t);

// Whether column x lies in a run of the row (its runs closed by the terminator).
bool runsHold(const CRleStroke* run, int x)
{
	// Relies on the runs being in increasing order: with runs 2 to 5 and 9 to 12, column 7 is past
	// the first and before the second, so the search stops there with false.
	for (; !run->IsSentinel() && run->Start <= x; run++) {
		if (x < run->End) {
			return true;
		}
	}
	return false;
}

bool isSize(const LObj::CSize& size)
{
	// Zero sides are let through, as an empty chain reports an empty size; only negative sides are
	// refused.
	return size.cx >= 0 && size.cy >= 0;
}

// A record that must hold a T (null is a damaged record too).
template <class T> LObj::CPtr<T> readRequiredObject(LObj::CArchive& archive)
{
	LObj::CPtr<T> object = archive.ReadObjectOf<T>();
	if (object == nullptr) {
		archive.ThrowBadArchive();
	}
	return object;
}

} // namespace

CAxisConverter::CAxisConverter(const LObj::CSize& sourceSize, const LObj::CSize& transformedSize,
                               double scaleX, double shiftX, double scaleY, double shiftY)
    : CConverterBase(sourceSize, transformedSize), scaleX(scaleX), shiftX(shiftX), scaleY(scaleY),
      shiftY(shiftY)
{
	// ConvertBackward divides by both scales, so neither may be 0.
	LOBJ_CHECK(scaleX != 0 && scaleY != 0 && std::isfinite(scaleX) && std::isfinite(scaleY));
}

void CAxisConverter::Serialize(LObj::CArchive& archive)
{
	// The version comes first in both directions, and the fields must be read in the order they
	// are written.
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << GetSourceSize() << GetTransformedSize() << scaleX << shiftX << scaleY << shiftY;
		return;
	}
	LObj::CSize source;
	LObj::CSize transformed;
	double a = 0;
	double b = 0;
	double c = 0;
	double d = 0;
	archive >> source >> transformed >> a >> b >> c >> d;
	// Checked before the constructor is called, so a damaged record is reported as a bad archive
	// and not as a failed LOBJ_CHECK, and this object keeps its old state.
	if (!isSize(source) || !isSize(transformed) || a == 0 || c == 0 || !std::isfinite(a) ||
	    !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
		archive.ThrowBadArchive();
	}
	*this = CAxisConverter(source, transformed, a, b, c, d);
}

void CAxisConverter::ConvertForward(CFPoint& point) const
{
	point = CFPoint(point.x * scaleX + shiftX, point.y * scaleY + shiftY);
}

// Undoes the forward steps in reverse, shift before scale: with scale 2 and shift 10, 5 goes
// forward to 20 and comes back as (20 - 10) / 2 = 5.
void CAxisConverter::ConvertBackward(CFPoint& point) const
{
	point = CFPoint((point.x - shiftX) / scaleX, (point.y - shiftY) / scaleY);
}

// Edges map to edges, 0 to 0 and from.cx to to.cx, so no half-pixel shift is needed. The cast
// keeps the division from being done in integers: 200 to 100 must give 0.5, not 0.
LObj::CPtr<ICoordinatesConverter> CreateResize(const LObj::CSize& from, const LObj::CSize& to)
{
	LOBJ_CHECK(from.cx > 0 && from.cy > 0 && to.cx > 0 && to.cy > 0);
	return LObj::CPtr<ICoordinatesConverter>(new CAxisConverter(
	    from, to, static_cast<double>(to.cx) / from.cx, 0, static_cast<double>(to.cy) / from.cy, 0));
}

// The sizes are only recorded for the chain to report; the mapping itself depends on the shift
// alone.
LObj::CPtr<ICoordinatesConverter> CreateShift(const LObj::CSize& sourceSize,
                                              const LObj::CSize& transformedSize, const LObj::CPoint& shift)
{
	return LObj::CPtr<ICoordinatesConverter>(
	    new CAxisConverter(sourceSize, transformedSize, 1, shift.x, 1, shift.y));
}

namespace {

void apply(const std::array<double, 9>& m, CFPoint& point)
{
	// The third homogeneous coordinate. It is 1 for a matrix whose last row is 0, 0, 1; where it
	// is 0 the point has no finite image, and the check fails before the division.
	const double w = m[6] * point.x + m[7] * point.y + m[8];
	LOBJ_CHECK(w != 0);
	point =
	    CFPoint((m[0] * point.x + m[1] * point.y + m[2]) / w, (m[3] * point.x + m[4] * point.y + m[5]) / w);
}

} // namespace

namespace {

// The inverse of a matrix that is far enough from singular, else false.
bool invert(const std::array<double, 9>& m, std::array<double, 9>& inverse)
{
	// These three cofactors serve twice: they give the determinant along the first row and form
	// the first column of the inverse. For the diagonal matrix 2, 2, 1, a is 2 and the determinant
	// 4, so the first element of the inverse is 2 / 4 = 0.5.
	const double a = m[4] * m[8] - m[5] * m[7];
	const double b = m[5] * m[6] - m[3] * m[8];
	const double c = m[3] * m[7] - m[4] * m[6];
	const double determinant = m[0] * a + m[1] * b + m[2] * c;
	// The finite test is needed beside the limit because a NaN compares false with everything and
	// would pass it.
	if (!std::isfinite(determinant) || std::abs(determinant) <= 1e-12) {
		return false;
	}
	inverse = {a, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
	           b, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
	           c, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
	for (double& value : inverse) {
		value /= determinant;
	}
	return true;
}

constexpr std::array<double, 9> Identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

// The identity both ways makes a default object valid before Serialize fills it.
CMatrixConverter::CMatrixConverter() : forward(Identity), backward(Identity) {}

CMatrixConverter::CMatrixConverter(const LObj::CSize& sourceSize, const LObj::CSize& transformedSize,
                                   const double matrix[9])
    : CConverterBase(sourceSize, transformedSize)
{
	std::copy(matrix, matrix + 9, forward.begin());
	// The call inside the check is also what fills backward, so it cannot be dropped as a mere
	// test.
	LOBJ_CHECK(invert(forward, backward));
}

void CMatrixConverter::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << GetSourceSize() << GetTransformedSize();
		// Only the forward matrix is stored; the constructor works out the backward one again on
		// loading, so the two cannot disagree.
		for (const double value : forward) {
			archive << value;
		}
		return;
	}
	LObj::CSize source;
	LObj::CSize transformed;
	archive >> source >> transformed;
	std::array<double, 9> matrix{};
	for (double& value : matrix) {
		archive >> value;
	}
	std::array<double, 9> inverse{};
	// A trial inversion whose result is thrown away: it turns a singular stored matrix into a bad
	// archive before the constructor's own check would fail on it.
	if (!isSize(source) || !isSize(transformed) || !invert(matrix, inverse)) {
		archive.ThrowBadArchive();
	}
	*this = CMatrixConverter(source, transformed, matrix.data());
}

void CMatrixConverter::ConvertForward(CFPoint& point) const
{
	apply(forward, point);
}

void CMatrixConverter::ConvertBackward(CFPoint& point) const
{
	apply(backward, point);
}

// The sizes are swapped because source and result change places. The converter is dereferenced
// while the base is built, so it must not be null; CreateInverseConverter and readRequiredObject
// both see to that beforehand.
CInverseConverter::CInverseConverter(const ICoordinatesConverter* converter)
    : CConverterBase(converter->GetTransformedSize(), converter->GetSourceSize()), converter(converter)
{
}

void CInverseConverter::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		// The sizes are not stored, as the constructor takes them from the wrapped converter
		// again.
		archive.WriteObject(converter.Ptr());
		return;
	}
	*this = CInverseConverter(readRequiredObject<ICoordinatesConverter>(archive).Ptr());
}

// The transformed size is that of the whole sheet: two 800 x 1000 pages give 1600 x 1000 side by
// side and 800 x 2000 stacked. The base is initialised before the members, so pages.size() is read
// before the list is moved away.
CPagesConverter::CPagesConverter(std::vector<LObj::CPtr<const ICompoundCoordinatesConverter>> pages,
                                 const LObj::CSize& sourceSize, const LObj::CSize& pageSize, bool sideBySide)
    : CConverterBase(sourceSize,
                     sideBySide ? LObj::CSize(pageSize.cx * static_cast<int>(pages.size()), pageSize.cy)
                                : LObj::CSize(pageSize.cx, pageSize.cy * static_cast<int>(pages.size()))),
      pages(std::move(pages)), pageSize(pageSize), sideBySide(sideBySide)
{
	// The parameter has been moved from by now, hence this->pages. ConvertBackward divides by the
	// page size and needs at least one page to clamp its index to.
	LOBJ_CHECK(!this->pages.empty() && pageSize.cx > 0 && pageSize.cy > 0);
	for (const auto& page : this->pages) {
		LOBJ_CHECK(page != nullptr);
	}
}

void CPagesConverter::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << GetSourceSize() << pageSize << sideBySide;
		archive.WriteCount(static_cast<int>(pages.size()));
		for (const auto& page : pages) {
			archive.WriteObject(page.Ptr());
		}
		return;
	}
	LObj::CSize source;
	LObj::CSize page;
	bool side = false;
	archive >> source >> page >> side;
	const int count = archive.ReadCount(MinRecordSize);
	// The pages laid out must still have a size.
	const int64_t along = side ? page.cx : page.cy;
	// The product is taken in 64 bits because the constructor multiplies in int: 40000 pages of
	// 70000 pixels would make 2800000000, above the limit of 2147483647.
	if (!isSize(source) || page.cx <= 0 || page.cy <= 0 || count == 0 ||
	    along * count > std::numeric_limits<int32_t>::max()) {
		archive.ThrowBadArchive();
	}
	std::vector<LObj::CPtr<const ICompoundCoordinatesConverter>> loaded;
	for (int i = 0; i < count; i++) {
		loaded.emplace_back(readRequiredObject<ICompoundCoordinatesConverter>(archive));
	}
	*this = CPagesConverter(std::move(loaded), source, page, side);
}

// Runs the point through the chain of each page and takes the first page it lands on, or else the
// nearest one. With 800-wide pages side by side, a point at x 850 on the first page and 10 on the
// second comes out at 10 + 800 = 810.
void CPagesConverter::ConvertForward(CFPoint& point) const
{
	double bestDistance = INFINITY;
	CFPoint best;
	for (size_t i = 0; i < pages.size(); i++) {
		CFPoint onPage = point;
		pages[i]->ConvertPoint(onPage, false);
		// How far the point lies outside the page on this axis, 0 within it. Both edges count as
		// inside, so x = 800 is still on an 800-wide page.
		const double dx = std::max({0.0, -onPage.x, onPage.x - pageSize.cx});
		const double dy = std::max({0.0, -onPage.y, onPage.y - pageSize.cy});
		const double distance = dx * dx + dy * dy;
		if (distance < bestDistance) {
			bestDistance = distance;
			const double offset = static_cast<double>(i) * (sideBySide ? pageSize.cx : pageSize.cy);
			best = sideBySide ? CFPoint(onPage.x + offset, onPage.y) : CFPoint(onPage.x, onPage.y + offset);
		}
		// No later page can be closer than 0, so where pages overlap in the source the earlier one
		// wins.
		if (distance == 0) {
			break;
		}
	}
	point = best;
}

void CPagesConverter::ConvertBackward(CFPoint& point) const
{
	const double along = sideBySide ? point.x / pageSize.cx : point.y / pageSize.cy;
	// Points off the sheet go to the nearest end page and keep their overshoot. With two 800-wide
	// pages, x 810 is page 1 at 10, x -5 is page 0 at -5, and x 1700 is page 1 at 900. Flooring,
	// not truncating, puts a joint at x 800 on the later page.
	const int index = std::clamp(static_cast<int>(std::floor(along)), 0, static_cast<int>(pages.size()) - 1);
	CFPoint onPage = sideBySide ? CFPoint(point.x - index * pageSize.cx, point.y)
	                            : CFPoint(point.x, point.y - index * pageSize.cy);
	pages[index]->ConvertPoint(onPage, true);
	point = onPage;
}

// Steps must be appended in the order the image was transformed, each taking as its source the
// size that the step before it left.
void CCompoundConverter::Append(const ICoordinatesConverter* step)
{
	LOBJ_CHECK(step != nullptr);
	steps.emplace_back(step);
}

const ICoordinatesConverter* CCompoundConverter::GetStep(int index) const
{
	LOBJ_CHECK(index >= 0 && index < GetStepCount());
	return steps[index].Ptr();
}

// Backward must undo the last step first. After scale 2 and then shift 10, 5 becomes 20; back, 20
// - 10 = 10 and 10 / 2 = 5, whereas the other order would give 0. An empty chain leaves the point
// as it is.
void CCompoundConverter::ConvertPoint(CFPoint& point, bool backward) const
{
	if (backward) {
		for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
			(*step)->ConvertBackward(point);
		}
	} else {
		for (const auto& step : steps) {
			step->ConvertForward(point);
		}
	}
}

void CCompoundConverter::ConvertPoint(LObj::CPoint& point, bool backward) const
{
	// The pixel goes through its centre and becomes the pixel its image falls in: halved, pixel 3
	// goes 3.5 to 1.75 to 1. Floor is needed for negative results, since a cast alone would turn
	// -0.5 into pixel 0, not -1.
	CFPoint centre(point.x + 0.5, point.y + 0.5);
	ConvertPoint(centre, backward);
	point = LObj::CPoint(static_cast<int>(std::floor(centre.x)), static_cast<int>(std::floor(centre.y)));
}

// Maps the rectangle's edges, not pixel centres, and returns the upright box around the result.
// All four corners are needed because a turn can make any of them the extreme one. Halved, the
// columns 1 to 4 become 0.5 to 2 and are widened to 0 to 2.
void CCompoundConverter::ConvertRect(LObj::CRect& rect, bool backward) const
{
	const CFPoint corners[4] = {CFPoint(rect.left, rect.top), CFPoint(rect.right, rect.top),
	                            CFPoint(rect.right, rect.bottom), CFPoint(rect.left, rect.bottom)};
	double left = INFINITY;
	double top = INFINITY;
	double right = -INFINITY;
	double bottom = -INFINITY;
	// Taken by value, since ConvertPoint overwrites its argument.
	for (CFPoint corner : corners) {
		ConvertPoint(corner, backward);
		left = std::min(left, corner.x);
		top = std::min(top, corner.y);
		right = std::max(right, corner.x);
		bottom = std::max(bottom, corner.y);
	}
	// Rounded outwards, but a value within rounding noise of an integer is that integer.
	auto down = [](double value) { return static_cast<int>(std::floor(value + 1e-9)); };
	auto up = [](double value) { return static_cast<int>(std::ceil(value - 1e-9)); };
	rect = LObj::CRect(down(left), down(top), up(right), up(bottom));
}

// Rebuilds the region in place by going over the target pixels and asking where each came from,
// with the direction reversed. Mapping source pixels forward would leave holes when the image is
// enlarged.
void CCompoundConverter::ConvertRegion(IRegion* region, bool backward) const
{
	LOBJ_CHECK(region != nullptr);
	// An empty chain reports an empty size, so going on would clip the whole region away instead
	// of leaving it unchanged.
	if (region->IsEmpty() || steps.empty()) {
		return;
	}
	LObj::CRect bounds = region->GetBoundingRect();
	ConvertRect(bounds, backward);
	const LObj::CSize target = backward ? GetSourceSize() : GetTransformedSize();
	bounds.IntersectRect(bounds, LObj::CRect(0, 0, target.cx, target.cy));
	LObj::CArray<LObj::CDynamicBitSet<>> rows;
	rows.SetSize(std::max(bounds.Height(), 0));
	// Steps that scale and shift each axis on its own map a pixel's column and row apart: each
	// column's and each row's source is found once, not once a pixel.
	const bool separable = std::all_of(steps.begin(), steps.end(), [](const auto& step) {
		// A single matrix, inverse or pages step in the chain fails this cast and sends the whole
		// region down the pixel-by-pixel path.
		return dynamic_cast<const CAxisConverter*>(step.Ptr()) != nullptr;
	});
	std::vector<int> sourceColumns;
	if (separable) {
		for (int x = bounds.left; x < bounds.right; x++) {
			// The row is arbitrary here, as a column's source does not depend on it.
			LObj::CPoint point(x, bounds.top);
			ConvertPoint(point, !backward);
			sourceColumns.push_back(point.x);
		}
	}
	for (int y = bounds.top; y < bounds.bottom; y++) {
		LObj::CDynamicBitSet<>& row = rows[y - bounds.top];
		if (separable) {
			LObj::CPoint rowStart(bounds.left, y);
			ConvertPoint(rowStart, !backward);
			const CRleStroke* line = region->GetLine(rowStart.y);
			for (size_t i = 0; i < sourceColumns.size(); i++) {
				if (runsHold(line, sourceColumns[i])) {
					row.Set(static_cast<int>(i));
				}
			}
			continue;
		}
		for (int x = bounds.left; x < bounds.right; x++) {
			LObj::CPoint point(x, y);
			ConvertPoint(point, !backward);
			if (region->ContainsPoint(point)) {
				row.Set(x - bounds.left);
			}
		}
	}
	// Done only after the loops, which still read the old region. Bit i of row j stands for the
	// pixel at bounds.left + i, bounds.top + j.
	region->FromBitRows(rows, bounds.TopLeft());
}

void CCompoundConverter::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(GetStepCount());
		for (const auto& step : steps) {
			archive.WriteObject(step.Ptr());
		}
		return;
	}
	const int count = archive.ReadCount(MinRecordSize);
	std::vector<LObj::CPtr<const ICoordinatesConverter>> loaded;
	for (int i = 0; i < count; i++) {
		loaded.emplace_back(readRequiredObject<ICoordinatesConverter>(archive));
	}
	// The old steps are replaced only once the whole list has loaded, so a bad record leaves the
	// chain as it was.
	steps = std::move(loaded);
}

LObj::CSize CCompoundConverter::GetSourceSize() const
{
	return steps.empty() ? LObj::CSize() : steps.front()->GetSourceSize();
}

LObj::CSize CCompoundConverter::GetTransformedSize() const
{
	return steps.empty() ? LObj::CSize() : steps.back()->GetTransformedSize();
}

LObj::CPtr<ICompoundCoordinatesConverter> CCompoundConverter::Duplicate() const
{
	LObj::CPtr<CCompoundConverter> copy(new CCompoundConverter);
	copy->steps = steps; // steps are immutable: sharing them is copying them
	return LObj::CPtr<ICompoundCoordinatesConverter>(copy.Ptr());
}

LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreateResizeConverter(const LObj::CSize& from,
                                                                            const LObj::CSize& to) const
{
	return CreateResize(from, to);
}

LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreateResizeConverter(const LObj::CSize& from,
                                                                            double scale) const
{
	LOBJ_CHECK(scale > 0);
	// Each side is rounded on its own and kept at 1 or more, and the converter then uses the ratio
	// of the sizes, not the scale asked for: 100 x 3 at 0.1 gives 10 x 1, so y is scaled by 1/3.
	auto side = [scale](int value) { return std::max(1, static_cast<int>(std::lround(value * scale))); };
	return CreateResize(from, LObj::CSize(side(from.cx), side(from.cy)));
}

LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreateIdentityConverter(const LObj::CSize& size) const
{
	// A step that moves nothing still records the size, so a chain made only of identities can
	// report it and clip regions to it.
	return CreateShift(size, size, LObj::CPoint());
}

LObj::CPtr<ICoordinatesConverter>
CConvertersCreator::CreateInverseConverter(const ICoordinatesConverter* converter) const
{
	LOBJ_CHECK(converter != nullptr);
	return LObj::CPtr<ICoordinatesConverter>(new CInverseConverter(converter));
}

// The point (0, 0) of the cut lands on shift in the canvas, so going backward turns canvas
// coordinates into those of the cut.
LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreateShiftConverter(const LObj::CSize& cutSize,
                                                                           const LObj::CSize& canvasSize,
                                                                           const LObj::CPoint& shift) const
{
	return CreateShift(cutSize, canvasSize, shift);
}

LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreatePaddingConverter(const LObj::CSize& sourceSize,
                                                                             const LObj::CSize& newSize,
                                                                             const LObj::CPoint& offset) const
{
	return CreateShift(sourceSize, newSize, offset);
}

LObj::CPtr<ICoordinatesConverter>
CConvertersCreator::CreateProjectiveConverter(const double matrix[9], const LObj::CSize& sourceSize,
                                              const LObj::CSize& transformedSize) const
{
	LOBJ_CHECK(matrix != nullptr);
	// The nine values are copied, so the caller's array need not outlive the call; a matrix that
	// cannot be inverted fails the constructor's check.
	return LObj::CPtr<ICoordinatesConverter>(new CMatrixConverter(sourceSize, transformedSize, matrix));
}

LObj::CPtr<ICoordinatesConverter>
CConvertersCreator::CreateTwoPagesConverter(const ICompoundCoordinatesConverter* first,
                                            const ICompoundCoordinatesConverter* second,
                                            const LObj::CSize& sourceSize, const LObj::CSize& pageSize) const
{
	// Pages lie side by side, the first on the left. A null page is caught by the constructor's
	// check.
	return LObj::CPtr<ICoordinatesConverter>(
	    new CPagesConverter({first, second}, sourceSize, pageSize, true));
}

LObj::CPtr<ICoordinatesConverter> CConvertersCreator::CreateStackingConverter(
    const LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>>& pages, const LObj::CSize& sourceSize,
    const LObj::CSize& pageSize) const
{
	// The same converter with pages stacked downwards in array order; an empty array fails the
	// constructor's check.
	return LObj::CPtr<ICoordinatesConverter>(
	    new CPagesConverter({pages.begin(), pages.end()}, sourceSize, pageSize, false));
}

void AppendStep(ICompoundCoordinatesConverter* chain, const LObj::CPtr<ICoordinatesConverter>& step)
{
	// A null chain means the caller does not track coordinates, so the step is simply dropped.
	if (chain != nullptr) {
		chain->Append(step.Ptr());
	}
}

} // namespace Image::EngineServices
