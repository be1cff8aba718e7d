# The fixed-form filters: the field filter (against a blank template or stored template features) and
# the variations filter, with the metaparameters of their networks and the size rule they share.
module_library(ImageAnalysisFixedFormsFiltering
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedFormsMetaparams.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedForms.VariationsMetaparams.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedFormsImages.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedFormsFieldFeatures.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedFormsFieldFiltering.cpp
		${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering/FixedForms.VariationsFiltering.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/FixedFormsFiltering ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades KelpML ImageInterfaces LObj)
