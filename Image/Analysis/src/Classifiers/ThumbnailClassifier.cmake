# The thumbnail classifiers: page thumbnails, their alignment and match confidences.
module_library(ImageAnalysisThumbnailClassifier
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier/ThumbnailImageProcessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageMath ImageMathFft ImageToolsetFacades ImageInterfaces LObj)
