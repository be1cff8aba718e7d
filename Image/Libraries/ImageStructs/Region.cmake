# The banded region: sets of pixels as horizontal bands of run lists.
module_library(ImageStructsRegion
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/Region.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionParts.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionQueries.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionRects.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionRunOps.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionSetOps.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionN/RegionTransforms.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS LObj ImageInterfaces CobaltGeometry)
