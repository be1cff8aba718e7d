# The reader processor ("Image.Analysis.IDReader"): pages found and cut, hypotheses generated,
# classified, matched to the fields and joined into the lines of the result; dumps for training.
module_library(ImageAnalysisIDReaderProcessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderProcessor/Processor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderProcessor ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDReaderLineBuilder ImageAnalysisIDReaderModelMatcher ImageAnalysisIDReaderResultBuilder
		ImageAnalysisIDReaderResult ImageAnalysisIDReaderClassifierConfiguration
		ImageAnalysisIDReaderClassifierTrainingData ImageAnalysisIDReaderContext ImageAnalysisIDReaderUtils
		ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification ImageAnalysisPatterns ImageToolsetFacades
		ImageInterfaces LObj)
