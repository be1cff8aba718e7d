# The heuristic hypotheses classifier: each field takes the hypotheses that fit its location model
# best, by four parameters that training finds by an exhaustive grid search; its stored data.
module_library(ImageAnalysisIDReaderHeuristicClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderHeuristicClassifier/HeuristicClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderHeuristicClassifier/HeuristicClassifierData.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderHeuristicClassifier/HeuristicParameterSearch.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderHeuristicClassifier
	LINKS ImageAnalysisIDReaderClassifierConfiguration ImageAnalysisIDReaderClassifierTrainingData
		ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification LObj)
