# Face alignment: 77 landmarks through the active-shape-model library, which it loads at run time
# (the build makes that library before the module).
module_library(ImageAnalysisFaceAlignment
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/FaceAlignment/FaceAlignment.cpp
		${CMAKE_CURRENT_LIST_DIR}/FaceAlignment/StasmWrapper.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/FaceAlignment ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisPatterns ImageOpenCVWrapper ImageToolsetFacades LObj)
add_dependencies(ImageAnalysisFaceAlignment ImageLibrarySTASM)
