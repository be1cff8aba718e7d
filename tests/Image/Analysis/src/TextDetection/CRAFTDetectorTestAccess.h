/*
 * Static forwarders that run single CCRAFTDetector steps on their own, without a whole detection.
 */
#pragma once
// What the tests reach of the CRAFT detector's private side.

#include "CRAFTMetaparams.h"
#include "CRAFTTextDetector.h"

namespace Image {

class CCRAFTDetectorTestAccess
{
public:
	static LObj::CSize InputSize(LObj::CSize size, const CCRAFTMetaparams& metaparams, LObj::rational scale)
	{
		// The call needs an instance, so a temporary one with default parameters serves for it.
		return CCRAFTDetector(CCRAFTDetectorParams()).calcImageSize(size, &metaparams, scale);
	}
	static void RemoveDegenerateObjects(IDetectedObjects& objects)
	{
		CCRAFTDetector::removeDegenerateObjects(objects);
	}
	static void CleanCentralLines(IDetectedObjects& objects) { CCRAFTDetector::cleanCentralLines(objects); }
	// Returns a reference into the detector, valid only while it lives.
	static const CCRAFTDetectorParams& Params(const CCRAFTDetector& detector) { return detector.params; }
};

} // namespace Image
