# The region intersections checker: the 8-connected components of a region and their overlaps with
# other regions.
module_library(ImageAnalysisRegionIntersections
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegionIntersectionsChecker.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}
	LINKS ImageToolsetBWImage ImageToolsetFacades ImageInterfaces LObj)
