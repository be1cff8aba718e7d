/*
 * Turns two release requests into calls on the patterns manager: one drops the process's instance,
 * the other keeps it and cleans it for the calling thread.
 */
#include "ImageAnalysisPatternsReleaser.h"

#include "ImageAnalysisPatternsManager.h"

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CImageAnalysisPatternsReleaser, L"Image.ImageAnalysisPatternsReleaser");

void CImageAnalysisPatternsReleaser::ReleasePatterns()
{
	CImageAnalysisPatternsManager::ReleaseObject();
}

void CImageAnalysisPatternsReleaser::ReleaseCurrentThreadPatterns()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(manager != nullptr);
	manager->Clean();
}

} // namespace Image
