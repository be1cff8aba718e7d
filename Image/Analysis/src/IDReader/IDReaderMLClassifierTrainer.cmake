# The base of the machine-learned classifier's trainers: the training problem made from the
# hypotheses dump, the training step and the quality reports; and the model that keeps a trained
# model off the classes its problem had no vector of.
module_library(ImageAnalysisIDReaderMLClassifierTrainer
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifierTrainer/MLClassifierTrainer.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifierTrainer/PresentClassesModel.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifierTrainer
	LINKS ImageAnalysisIDReaderFeaturesCalculator ImageAnalysisIDReaderClassifierConfiguration
		ImageAnalysisIDReaderClassifierTrainingData ImageAnalysisIDReaderUtils ImageAnalysisIDDocumentModel
		ImageAnalysisScoreMetrics CobaltText KelpML LObj)
