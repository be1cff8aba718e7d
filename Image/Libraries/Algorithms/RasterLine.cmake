# The 4-connected walk over the pixels of a segment.
module_library(ImageAlgorithmsRasterLine
	SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/RasterLineSegmentIterator.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS LObj)
