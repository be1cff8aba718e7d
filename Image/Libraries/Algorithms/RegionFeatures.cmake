# Features of letter-candidate regions for the trained letter classifiers, and the per-pixel
# gradients they read.
module_library(ImageAlgorithmsRegionFeatures
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/GradientByPixelCalculator.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionFeaturesCalculator/RegionFeaturesCalculator.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionFeaturesCalculator/RegionImageFeatures.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RegionFeaturesCalculator/RegionShapeFeatures.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageAlgorithmsStrokeWidth ImageAlgorithmsRegionHull ImageStructsRle ImageMath ImageInterfaces LObj)
