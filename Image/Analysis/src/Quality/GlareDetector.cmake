# The glare detectors: heat maps of glare over an image, one cell per block of the quality context
# from the features network or the image network's own map, and their thresholding into glare maps.
module_library(ImageAnalysisGlareDetector
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/GlareDetector/CanGlareDetector.cpp
		${CMAKE_CURRENT_LIST_DIR}/GlareDetector/GlareDetector.cpp
		${CMAKE_CURRENT_LIST_DIR}/GlareDetector/GlareDetectorOnFeatures.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/GlareDetector
	LINKS ImageAnalysisGlareDetectorMetaparameters ImageAnalysisGlareDetectorFeaturesConverter
		ImageAnalysisQualityContextCollector ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades
		KelpML ImageInterfaces LObj)
