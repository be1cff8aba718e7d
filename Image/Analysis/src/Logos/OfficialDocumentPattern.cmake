# The etalon of an official document and its archive.
module_library(ImageAnalysisOfficialDocumentPattern
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentPattern/OfficialDocumentPattern.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentPattern
	LINKS ImageOpenCVWrapper ImageAnalysisInterfaces LObj)
