# The line builder: the matched hypotheses of every field turned into padded field lines on the
# original image.
module_library(ImageAnalysisIDReaderLineBuilder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderLineBuilder/LineBuilder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderLineBuilder
	LINKS ImageAnalysisIDReaderModelMatcher ImageAnalysisIDReaderResultBuilder ImageAnalysisIDReaderContext
		ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification CobaltGeometry LObj)
