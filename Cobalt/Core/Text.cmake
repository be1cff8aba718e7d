# Text and coding services of the core library: SHA-1 and hashing, text tools, the table formatter,
# text encodings and text files.
module_library(CobaltText
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/HashAlgorithm.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/HashingStreams.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Sha1Compression.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Sha1HashAlgorithm.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TableFormatter.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TextTools.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TextTools.Encodings.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/../inc
	LINKS LObj Portability CobaltFrame)
