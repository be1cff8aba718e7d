/*
 * Stores feature points, described points and CTARFFeature records in an archive and loads them
 * back. Each record starts with a version value of 0, followed by its fields in a fixed order that
 * the two operators of a type must share. Integers pass through int32_t, which fixes their width
 * in the archive.
 */
#include <Image/FeaturePoint.h>

#include <LObj/Archive.h>

#include <cstdint>

namespace Image {

LObj::CArchive& operator<<(LObj::CArchive& archive, const CFeaturePoint& point)
{
	archive.WriteSmallValue(0);
	return archive << point.Point.x << point.Point.y << point.Size << point.Angle << int32_t{point.Octave}
	               << point.Score << int32_t{point.Id};
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CFeaturePoint& point)
{
	archive.SerializeVersion(0);
	int32_t octave = 0;
	int32_t id = 0;
	archive >> point.Point.x >> point.Point.y >> point.Size >> point.Angle >> octave >> point.Score >> id;
	point.Octave = octave;
	point.Id = id;
	return archive;
}

LObj::CArchive& operator<<(LObj::CArchive& archive, const CDescribedPoint& point)
{
	// Checked before anything is written, so a refused point leaves no partial record.
	LOBJ_CHECK(point.Descriptor != nullptr);
	archive.WriteSmallValue(0);
	archive << static_cast<const CFeaturePoint&>(point);
	// Storing does not change the descriptor.
	const_cast<IPointDescriptor*>(point.Descriptor.Ptr())->Serialize(archive);
	return archive;
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CDescribedPoint& point)
{
	archive.SerializeVersion(0);
	archive >> static_cast<CFeaturePoint&>(point);
	// Loading always creates a new descriptor, so one that the point already held, perhaps shared
	// with others, is replaced and not overwritten.
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->Serialize(archive);
	point.Descriptor = descriptor;
	return archive;
}

LObj::CArchive& operator<<(LObj::CArchive& archive, const CTARFFeature& feature)
{
	archive.WriteSmallValue(0);
	return archive << feature.Blob << int32_t{feature.BlobId} << feature.BlobScale << feature.Corner1
	               << int32_t{feature.Corner1Id} << feature.Corner2 << int32_t{feature.Corner2Id};
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CTARFFeature& feature)
{
	archive.SerializeVersion(0);
	int32_t blobId = 0;
	int32_t corner1Id = 0;
	int32_t corner2Id = 0;
	// Must follow the order of the storing operator, where each id comes after its point and
	// BlobScale sits between BlobId and Corner1.
	archive >> feature.Blob >> blobId >> feature.BlobScale >> feature.Corner1 >> corner1Id >>
	    feature.Corner2 >> corner2Id;
	feature.BlobId = blobId;
	feature.Corner1Id = corner1Id;
	feature.Corner2Id = corner2Id;
	return archive;
}

} // namespace Image
