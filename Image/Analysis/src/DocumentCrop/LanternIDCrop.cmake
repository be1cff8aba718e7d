# The Lantern ID crop: the service over its segmentation network, the post-processing that cuts the
# heat map's blobs along the card edges the line classifier trusts, and the features of the cutting
# lines.
module_library(ImageAnalysisLanternIDCrop
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop/LanternIDCrop.cpp
		${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop/LanternIDCropLineFeatures.cpp
		${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop/LanternIDCropPostprocess.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetGradients ImageToolsetBWImage
		ImageToolsetRegionSimplifier ImageAlgorithmsRasterLine ImageMath ImageToolsetFacades CobaltGeometry KelpML
		ImageInterfaces LObj)
