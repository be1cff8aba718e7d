# The module's metadata tree: directories and typed entries with their archive forms.
module_library(ImageToolsetMetadata
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/Metadata.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/MetadataEntry.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS LObj)
