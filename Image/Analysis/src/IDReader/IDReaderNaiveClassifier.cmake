# The naive hypotheses classifier, which takes a hypothesis's additional features as its class
# probabilities, and its empty stored data.
module_library(ImageAnalysisIDReaderNaiveClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderNaiveClassifier/NaiveClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderNaiveClassifier
	LINKS ImageAnalysisIDReaderClassifierConfiguration ImageAnalysisIDReaderClassifierTrainingData
		ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification LObj)
