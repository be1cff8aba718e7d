# The digital-born features of the image source classifier: colour runs and profile differences.
module_library(ImageAnalysisDigitalFeatures
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageSource/DigitalFeaturesExtractor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageSource
	LINKS ImageToolsetFacades ImageInterfaces KelpML LObj)
