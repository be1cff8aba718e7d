# The model matcher: hypotheses assigned to the fields from their classification.
module_library(ImageAnalysisIDReaderModelMatcher
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderModelMatcher/ModelMatcher.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderModelMatcher
	LINKS ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification LObj)
