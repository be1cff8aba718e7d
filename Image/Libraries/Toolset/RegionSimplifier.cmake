# The region outline simplifier: a host region's outer boundary reduced to a polygon with few vertices.
module_library(ImageToolsetRegionSimplifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/RegionSimplifier/RegionSimplifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageToolsetGradients CobaltGeometry ImageInterfaces LObj)
