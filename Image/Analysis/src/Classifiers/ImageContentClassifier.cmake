# The image content classifier: a sixteen-class network folded onto the content values.
module_library(ImageAnalysisImageContentClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageType/ImageContentClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageType
	LINKS ImageAnalysisTypeClassifierPreprocessor ImageAnalysisPatterns ImageServicesCnnInference
		ImageAnalysisInterfaces LObj)
