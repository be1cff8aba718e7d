# The glare features converter: the quality context of a page as chosen groups of features, flat per
# block or in layers for a network.
module_library(ImageAnalysisGlareDetectorFeaturesConverter
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlareDetectorFeaturesConverter/GlareDetectorFeaturesConverter.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/GlareDetectorFeaturesConverter
	LINKS ImageAnalysisQualityFeaturesCalculator ImageAnalysisQualityContextCollector LObj)
