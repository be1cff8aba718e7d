# Model data: the locator of data names in folders, ZIP packages and package descriptions.
module_library(CobaltModelData
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ModelDataLocator.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/../inc
	LINKS LObj Zlib CobaltYaml CobaltText LumoTools)
