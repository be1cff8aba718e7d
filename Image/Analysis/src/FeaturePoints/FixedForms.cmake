# Fixed-form features: SRIF points (text-region centres or ruling-line junctions) with their
# neighbour-geometry descriptors, markup points of the field regions, and their parameters.
module_library(ImageAnalysisFixedForms
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/CombinationsFinder.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFeatureExtraction.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsParams.cpp
		${CMAKE_CURRENT_LIST_DIR}/SRIFDescriptors.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisSeparatorsIntersections ImageAlgorithmsGraphs ImageToolsetGradients ImageToolsetQuadrangle
		ImageOpenCVWrapper CobaltGeometry ImageInterfaces LObj)
