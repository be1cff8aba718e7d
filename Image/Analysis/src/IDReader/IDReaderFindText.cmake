# The find-text hypothesis generators: the words the SegLinks detector finds on the cropped pages as
# field hypotheses, with the detector's class probabilities for the classified generator.
module_library(ImageAnalysisIDReaderFindText
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderFindText/FindTextGenerator.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderFindText/FindTextHypothesis.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderFindText
	LINKS ImageAnalysisSegLinksDetector ImageAnalysisSegLinks ImageAnalysisIDReaderLocationProcessor
		ImageAnalysisIDReaderUtils ImageAnalysisIDReaderContext ImageAnalysisIDDocumentModel
		ImageAnalysisIDReaderClassification ImageInterfaces LObj)
