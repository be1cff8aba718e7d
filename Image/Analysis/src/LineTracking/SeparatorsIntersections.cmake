# The separators intersections extractor: the junctions of a form's ruling lines as feature points.
module_library(ImageAnalysisSeparatorsIntersections
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/SeparatorsIntersectionsExtractor.cpp
		${CMAKE_CURRENT_LIST_DIR}/SeparatorsIntersectionsSteps.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageToolsetGradients ImageToolsetFacades ImageOpenCVWrapper CobaltGeometry ImageInterfaces LObj)
