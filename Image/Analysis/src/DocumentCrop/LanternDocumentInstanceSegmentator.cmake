# The Lantern document instance segmentator: documents as separate instances of a SOLO network,
# each its largest mask piece on the caller's image with its box and rotated rectangle.
module_library(ImageAnalysisLanternDocumentInstanceSegmentator
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LanternDocumentInstanceSegmentator/LanternDocumentInstance.cpp
		${CMAKE_CURRENT_LIST_DIR}/LanternDocumentInstanceSegmentator/LanternDocumentInstanceSegmentator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LanternDocumentInstanceSegmentator ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades ImageInterfaces LObj)
