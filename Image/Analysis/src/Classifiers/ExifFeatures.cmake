# The EXIF features of the image source classifier: tag flags and encoded categorical values.
module_library(ImageAnalysisExifFeatures
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageSource/ExifFeaturesExtractor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageSource
	LINKS ImageAnalysisPatterns ImageAnalysisInterfaces ImageInterfaces KelpML LangInfo LObj)
