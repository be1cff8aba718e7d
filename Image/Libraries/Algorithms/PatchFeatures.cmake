# Features of gray-image patches for trained classifiers: histograms, gradients and R-HOG blocks,
# local binary patterns, co-occurrence and structure tensors.
module_library(ImageAlgorithmsPatchFeatures
	SOURCES
		${CMAKE_CURRENT_SOURCE_DIR}/src/PatchFeaturesCalculator/GradientFeatures.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/PatchFeaturesCalculator/HistogramFeatures.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/PatchFeaturesCalculator/LbpHistogram.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/PatchFeaturesCalculator/PatchFeaturesCalculator.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/PatchFeaturesCalculator/TextureFeatures.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS ImageAlgorithmsRandom ImageMath ImageInterfaces LObj)
