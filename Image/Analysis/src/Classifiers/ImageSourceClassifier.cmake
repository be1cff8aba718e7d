# The image source classifier: EXIF, the photo/scan network and the digital-born check.
module_library(ImageAnalysisImageSourceClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageSource/ImageSourceClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageSource
	LINKS ImageAnalysisExifFeatures ImageAnalysisDigitalFeatures ImageAnalysisSourceClassifierPreprocessor
		ImageAnalysisPatterns ImageServicesCnnInference ImageAnalysisInterfaces KelpML LObj)
