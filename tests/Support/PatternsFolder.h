#pragma once
// A test folder that the patterns manager searches as "Image.Patterns" while the object lives. The
// process's manager is let go on both ends, so that no data cached for one test meets another.
// Header only: its users link the patterns manager (ImageAnalysisPatterns).

#include <TestFolder.h>

#include <ImageAnalysisPatternsManager.h>

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

namespace TestSupport {

class CPatternsFolder : public CTestFolder
{
public:
	explicit CPatternsFolder(const std::string& prefix) : CTestFolder(prefix)
	{
		LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", Root().wstring());
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	~CPatternsFolder()
	{
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}
};

} // namespace TestSupport
