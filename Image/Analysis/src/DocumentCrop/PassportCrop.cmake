# The passport crop family: the two-page crop hypothesis, the orientation classifier and the
# post-classifier of spread hypotheses.
module_library(ImageAnalysisPassportCrop
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportCropHypothesis.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportHypothesisClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/PassportCrop/PassportOrientationClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/PassportCrop ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades ImageInterfaces KelpML LObj)
