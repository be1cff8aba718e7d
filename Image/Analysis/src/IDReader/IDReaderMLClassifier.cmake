# The machine-learned hypotheses classifier's data: a trained model of the learning library with the
# feature layout it was trained on.
module_library(ImageAnalysisIDReaderMLClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifier/MLHypothesesClassifierData.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifier
	LINKS ImageAnalysisIDReaderFeaturesCalculator ImageAnalysisIDReaderClassification KelpML LObj)
