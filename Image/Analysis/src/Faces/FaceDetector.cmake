# The face detector: the face network or the frontal-face cascade of the feature helper library, and
# its parameters.
module_library(ImageAnalysisFaceDetector
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/FaceDetector/FaceDetector.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/FaceDetector ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageOpenCVWrapper ImageToolsetFacades KelpML LObj)
