# The black-and-white image helper: conversions, row combinations, counts, connected areas and edge
# images.
module_library(ImageToolsetBWImage
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/BWImageHelper.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/BWImageHelperConnectedAreas.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/BWImageHelperEdges.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/BWImageRows.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageStructsRle ImageToolsetFacades ImageInterfaces LObj)
