# The settings of one training run of a document model
# ("Image.Analysis.IDReader.DocumentReaderTrainerConfig").
module_library(ImageAnalysisIDDocumentTrainerConfig
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainerConfig/TrainerConfig.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentTrainerConfig ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageInterfaces CobaltHeaders LObj)
