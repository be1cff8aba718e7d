# The image-service facades (inline, in inc/ImageServicesFacades.h) and the application of an
# algorithm by its transformer's registered name.
module_library(ImageToolsetFacades
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ImageTransformerApply.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageInterfaces LObj)
