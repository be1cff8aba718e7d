# Convex hulls of regions and point sets in integer arithmetic; the banded region's hull and
# least-area rotated rectangle.
module_library(ImageAlgorithmsRegionHull
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/RegionConvexHull.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionHullGeometry.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageStructsRegion CobaltGeometry ImageInterfaces LObj)
