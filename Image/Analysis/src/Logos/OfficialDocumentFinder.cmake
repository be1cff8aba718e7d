# The official-document finder: SIFT matching, the adapted RANSAC and the conjugate-gradient
# refinement of the etalon's transformation onto a page.
module_library(ImageAnalysisOfficialDocumentFinder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentFinder/OfficialDocumentFinder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentFinder
	LINKS ImageAnalysisAdaptedRansac ImageAnalysisOfficialDocumentTools ImageMath ImageToolsetFacades
		ImageAnalysisInterfaces LObj)
