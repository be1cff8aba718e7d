# The BRISK extractor with its threshold search and grid thinning, and the module's own FAST detector.
module_library(ImageAnalysisBriskFast
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/BRISKFeaturesExtractor.cpp
		${CMAKE_CURRENT_LIST_DIR}/BriskPointsGrid.cpp
		${CMAKE_CURRENT_LIST_DIR}/BriskScoreThresholds.cpp
		${CMAKE_CURRENT_LIST_DIR}/FASTFeaturesDetector.cpp
		${CMAKE_CURRENT_LIST_DIR}/Fast9.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisHelperExtractors ImageOpenCVWrapper ImageToolsetFacades CobaltFrame LObj)
