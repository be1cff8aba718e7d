# The mobile image type classifier: text presence, then the image type.
module_library(ImageAnalysisImageTypeClassifierMobile
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageType/ImageTypeClassifierMobile.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageType
	LINKS ImageAnalysisTypeClassifierPreprocessor ImageAnalysisPatterns ImageServicesCnnInference
		ImageAnalysisInterfaces LObj)
