#include "OfficialDocumentPattern.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdint>

namespace Image {

LOBJ_REGISTER_CLASS(COfficialDocumentPatternImpl, L"Image.OfficialDocumentPattern");

namespace {

// Four doubles, an int32, a double and an int32, then at least a descriptor's version, kind, count
// and one float.
constexpr int MinPointRecordSize = 5 * 8 + 2 * 4 + 1 + 1 + 4 + 4;

bool sameKind(const IPointDescriptor& a, const IPointDescriptor& b)
{
	if (a.IsBinaryDescriptor() != b.IsBinaryDescriptor()) {
		return false;
	}
	return a.IsBinaryDescriptor() ? a.GetBinaryDescriptorBitSize() == b.GetBinaryDescriptorBitSize()
	                              : a.GetDescriptorSize() == b.GetDescriptorSize();
}

// The etalon has no version of its own: a descriptor of a version it cannot hold is damage.
LObj::CPtr<CPointDescriptor> loadDescriptor(LObj::CArchive& archive)
{
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	try {
		descriptor->Serialize(archive);
	} catch (const LObj::CCheckError& error) {
		if (!error.Is(LObj::ERR_BAD_ARCHIVE_VERSION)) {
			throw;
		}
		archive.ThrowBadArchive();
	}
	return descriptor;
}

} // namespace

COfficialDocumentPatternImpl::COfficialDocumentPatternImpl(TOfficialDocumentPatternType type, int width,
                                                           int height)
    : type(type), width(width), height(height)
{
}

void COfficialDocumentPatternImpl::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		store(archive);
	} else {
		load(archive);
	}
}

void COfficialDocumentPatternImpl::store(LObj::CArchive& archive) const
{
	archive << int32_t{width} << int32_t{height};
	archive.WriteSmallValue(type);
	archive.WriteCount(description.Size());
	for (const CDescribedPoint& point : description) {
		LOBJ_CHECK(point.Descriptor != nullptr);
		archive << point.Point.x << point.Point.y << point.Size << point.Angle << int32_t{point.Octave}
		        << point.Score << int32_t{point.Id};
		// Storing does not change the descriptor.
		const_cast<IPointDescriptor*>(point.Descriptor.Ptr())->Serialize(archive);
	}
}

void COfficialDocumentPatternImpl::load(LObj::CArchive& archive)
{
	int32_t readWidth = 0;
	int32_t readHeight = 0;
	archive >> readWidth >> readHeight;
	if (readWidth < 0 || readHeight < 0) {
		archive.ThrowBadArchive();
	}
	const auto readType = static_cast<TOfficialDocumentPatternType>(archive.ReadSmallValue());
	const int count = archive.ReadCount(MinPointRecordSize);
	LObj::CArray<CDescribedPoint> points;
	for (int i = 0; i < count; i++) {
		CDescribedPoint& point = points.Append();
		int32_t octave = 0;
		int32_t id = 0;
		archive >> point.Point.x >> point.Point.y >> point.Size >> point.Angle >> octave >> point.Score >> id;
		point.Octave = octave;
		point.Id = id;
		const LObj::CPtr<CPointDescriptor> descriptor = loadDescriptor(archive);
		// The matchers compare every descriptor of a pattern with every other one.
		if (i > 0 && !sameKind(*descriptor, *points.First().Descriptor)) {
			archive.ThrowBadArchive();
		}
		point.Descriptor = descriptor;
	}
	type = readType;
	width = readWidth;
	height = readHeight;
	points.MoveTo(description);
}

} // namespace Image
