# The trainer of document models ("Image.Analysis.IDReader.DocumentReaderTrainer"): marked field areas
# normalised onto their pages, hypotheses of its own reader processor labelled by their overlap with
# them, and the location models and the classifier trained from both.
module_library(ImageAnalysisIDDocumentTrainer
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainer/FieldLocation.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainer/MarkupTransformer.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainer/Trainer.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainer ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDReaderProcessor ImageAnalysisIDReaderLocationProcessor ImageAnalysisIDReaderMLClassifier
		ImageAnalysisIDReaderHeuristicClassifier ImageAnalysisIDReaderNaiveClassifier
		ImageAnalysisIDReaderClassifierTrainingData ImageAnalysisIDReaderUtils ImageAnalysisIDDocumentModel
		ImageToolsetFacades CobaltGeometry KelpML ImageInterfaces LObj)
