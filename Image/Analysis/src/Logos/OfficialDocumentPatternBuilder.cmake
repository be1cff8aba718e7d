# The official-document pattern builder: the etalon image's SIFT points merged and confirmed by the
# additional images through the adapted RANSAC.
module_library(ImageAnalysisOfficialDocumentPatternBuilder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentPatternBuilder/OfficialDocumentPatternBuilder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentPatternBuilder
	LINKS ImageAnalysisAdaptedRansac ImageAnalysisOfficialDocumentTools ImageAnalysisOfficialDocumentPattern
		ImageAlgorithmsRandom ImageToolsetFacades ImageAnalysisInterfaces LObj)
