# The Lantern ID crop: the features of candidate cutting lines through the blobs of its heat map.
module_library(ImageAnalysisLanternIDCrop
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop/LanternIDCropLineFeatures.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LanternIDCrop ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageToolsetGradients ImageAlgorithmsRasterLine ImageMath ImageToolsetFacades CobaltGeometry KelpML
		ImageInterfaces LObj)
