# The features of a hypothesis for the machine-learned classifier: its location quality for every
# field, the geometry of its quadrangle and its generator's additional features, in one sparse vector.
module_library(ImageAnalysisIDReaderFeaturesCalculator
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderFeaturesCalculator/HypothesisFeaturesCalculator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderFeaturesCalculator
	LINKS ImageAnalysisIDReaderClassifierConfiguration ImageAnalysisIDReaderContext ImageAnalysisIDDocumentModel
		ImageAnalysisIDReaderClassification KelpML CobaltGeometry LObj)
