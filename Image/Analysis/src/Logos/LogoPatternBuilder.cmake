# The logo pattern builder: training images prepared as pages are, matched with a reference image by
# LSH matching and a similarity fit, the images that do not fit skipped, the matched points clustered
# into pattern points and an averaged gray picture of the logo drawn.
module_library(ImageAnalysisLogoPatternBuilder
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LogoPatternBuilder/LogoPatternBuilder.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoPatternBuilder/LogoPatternBuilderCorrespondences.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoPatternBuilder/LogoPatternBuilderRaster.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoPatternBuilder/LogoPatternBuilderSkipping.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LogoPatternBuilder ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisLogoFinderPrepareImage ImageAnalysisLogoPattern ImageAnalysisLogoPatternPointsAccumulator
		ImageAnalysisVocabulary ImageRobustTransformationEstimation ImageAlgorithmsRandom ImageMath
		ImageToolsetFacades ImageAnalysisInterfaces ImageInterfaces LObj)
