# The gradient-boosting trainers of the machine-learned classifier: over all classes at once with a
# cross-validated tree count and the parameter search, and one versus all.
module_library(ImageAnalysisIDReaderGboostClassifierTrainer
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderGboostClassifierTrainer/GboostClassifierTrainer.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDReaderGboostClassifierTrainer/ProblemPart.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderGboostClassifierTrainer
	LINKS ImageAnalysisIDReaderMLClassifierTrainer ImageAnalysisScoreMetrics CobaltText KelpML LObj)
