# The logo pattern points accumulator: the points gathered from a build's training images, grouped
# by position, size, orientation and descriptor into the points of one logo pattern.
module_library(ImageAnalysisLogoPatternPointsAccumulator
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogoPatternPointsAccumulator/LogoPatternPointsAccumulator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LogoPatternPointsAccumulator ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisLogoPattern ImageAlgorithmsGraphs ImageMath ImageOpenCVWrapper ImageAnalysisInterfaces ImageInterfaces LObj)
