# The thumbnail classifier: page thumbnails, their alignment and match confidences, trained patterns
# the classification of pages against them, and the training of patterns.
module_library(ImageAnalysisThumbnailClassifier
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier/ThumbnailImageClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier/ThumbnailImageClassifierPattern.cpp
		${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier/ThumbnailImageClassifierTrainer.cpp
		${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier/ThumbnailImageProcessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ThumbnailClassifier ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageMath ImageMathFft ImageAlgorithmsGraphs ImageToolsetFacades ImageInterfaces LObj)
