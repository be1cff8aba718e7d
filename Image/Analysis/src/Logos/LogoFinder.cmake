# The logo finder: the patterns' points in an in-memory LSH index, the page's points matched against
# it, the matches voted into clusters of one scale and rotation, and the clusters verified in sliding
# windows by a similarity fit and a raster correlation.
module_library(ImageAnalysisLogoFinder
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LogoFinder/LogoFinder.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoFinder/LogoFinderVerification.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoFinder/LogoFinderVoting.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LogoFinder ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisLogoFinderPrepareImage ImageAnalysisLogoPattern ImageAnalysisLshIndex ImageAnalysisBriskFast
		ImageAnalysisHelperExtractors
		ImageRobustTransformationEstimation ImageMathRegression ImageMath ImageOpenCVWrapper ImageToolsetFacades CobaltGeometry
		ImageAnalysisInterfaces ImageInterfaces LObj)
