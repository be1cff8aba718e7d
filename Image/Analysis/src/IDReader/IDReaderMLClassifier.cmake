# The machine-learned hypotheses classifier ("Image.Analysis.IDReader.MlHypothesesClassifier"), which
# classifies hypotheses with a trained model of the learning library and trains it through the four
# trainers, and its data: the model with the feature layout it was trained on.
module_library(ImageAnalysisIDReaderMLClassifier
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifier/MLHypothesesClassifierData.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifier/MLHypothesesClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderMLClassifier
	LINKS ImageAnalysisIDReaderGboostClassifierTrainer ImageAnalysisIDReaderExperimentalClassifiersTrainers
		ImageAnalysisIDReaderMLClassifierTrainer ImageAnalysisIDReaderFeaturesCalculator
		ImageAnalysisIDReaderClassifierConfiguration ImageAnalysisIDReaderClassifierTrainingData
		ImageAnalysisIDReaderContext ImageAnalysisIDDocumentModel ImageAnalysisIDReaderClassification KelpML LObj)
