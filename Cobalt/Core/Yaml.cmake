# The YAML helper over the formats library.
module_library(CobaltYaml
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/YamlHelper.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/../inc
	LINKS LObj Formats)
