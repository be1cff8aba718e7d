# The hypotheses dumps of training images and the training data of one classifier training run.
module_library(ImageAnalysisIDReaderClassifierTrainingData
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassifierTrainingData/ClassifierTrainingData.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassifierTrainingData ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDReaderContext ImageAnalysisIDReaderClassification CobaltHeaders LObj)
