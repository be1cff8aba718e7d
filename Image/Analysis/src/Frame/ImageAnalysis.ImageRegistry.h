/*
 * Gives typed, read-only access to the module's settings through static functions, each forwarding
 * to one cached object, so callers need neither the key names nor an instance.
 */
#pragma once
// The settings of the "Image\Analysis" section, cached after their first read.

#include <LObj/Setup.h>

#include <cstdint>

namespace Image::Analysis {

class CImageRegistry
{
public:
	static const wchar_t* const section;

	static bool EnableHashTableVerification() { return enableHashTableVerification.Get(); }
	static bool DisableStopListWhileBuildingTarfIndex()
	{
		return disableStopListWhileBuildingTarfIndex.Get();
	}
	// Yields -1 when nothing is stored, so test the result before using it as a size.
	static int32_t StopListSizeCornerPtWhileMatchingTarfs()
	{
		return stopListSizeCornerPtWhileMatchingTarfs.Get();
	}
	static int32_t StopListSizeBlobPtWhileMatchingTarfs()
	{
		return stopListSizeBlobPtWhileMatchingTarfs.Get();
	}
	static bool DisableGeometricVerification() { return disableGeometricVerification.Get(); }
	static bool AreLogsEnabled() { return areLogsEnabled.Get(); }

private:
	// These objects are constructed at load, and the order across source files is not fixed, so no
	// static initialiser elsewhere should call the accessors.
	static const LObj::CCacheSetup<bool> enableHashTableVerification;
	static const LObj::CCacheSetup<bool> disableStopListWhileBuildingTarfIndex;
	static const LObj::CCacheSetup<int32_t> stopListSizeCornerPtWhileMatchingTarfs;
	static const LObj::CCacheSetup<int32_t> stopListSizeBlobPtWhileMatchingTarfs;
	static const LObj::CCacheSetup<bool> disableGeometricVerification;
	static const LObj::CCacheSetup<bool> areLogsEnabled;
};

} // namespace Image::Analysis
