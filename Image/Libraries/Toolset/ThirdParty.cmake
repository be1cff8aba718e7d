# The run-time libraries that the host loads for the module (the feature helper library), the
# allocator reserved for their code, and ownership of objects made by their named exports.
module_library(ImageToolsetThirdParty
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ThirdParty.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS CvHelperInterfaces LObj)
