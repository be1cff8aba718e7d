# The configuration a hypotheses classifier is set up with: the document model and the generators.
module_library(ImageAnalysisIDReaderClassifierConfiguration
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassifierConfiguration/ClassifierConfiguration.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassifierConfiguration
	LINKS ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification LObj)
