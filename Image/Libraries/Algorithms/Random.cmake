# Reproducible uniform draws in a range.
module_library(ImageAlgorithmsRandom
	SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/RandomInRange.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS LObj)
