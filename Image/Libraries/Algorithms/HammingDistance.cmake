# Hamming and squared Euclidean distances of raw descriptor arrays.
module_library(ImageAlgorithmsHammingDistance
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/HammingDistance.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS CobaltFrame)
