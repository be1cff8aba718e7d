# The passport crop family: the service with its keypoint and page-segmentation implementations,
# the two-page crop hypothesis, the orientation classifier and the post-classifier of spread
# hypotheses.
module_library(ImageAnalysisPassportCrop
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportCrop.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportCropHypothesis.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportCropSegmentator.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportHypothesisClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportOrientationClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/PassportCrop ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades ImageToolsetQuadrangle CobaltGeometry
		ImageInterfaces KelpML LObj)
