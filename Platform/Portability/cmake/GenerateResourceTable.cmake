# Writes the C++ source of a resource table:
#   cmake -DOUTPUT=file.cpp -DMANIFEST=list.txt -P GenerateResourceTable.cmake
# The manifest holds one "type|name|file" line per resource.
file(STRINGS "${MANIFEST}" ENTRIES)
set(arrays "")
set(rows "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
	string(REPLACE "|" ";" fields "${entry}")
	list(GET fields 0 type)
	list(GET fields 1 name)
	list(GET fields 2 file)
	file(READ "${file}" bytes HEX)
	string(LENGTH "${bytes}" hexLength)
	math(EXPR size "${hexLength} / 2")
	string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
	string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n\t" bytes "${bytes}")
	# A zero after the bytes keeps empty resources valid arrays and text resources terminated.
	string(APPEND arrays "const unsigned char resource${index}[] = {\n\t${bytes}0};\n")
	string(APPEND rows "\t{L\"${type}\", L\"${name}\", resource${index}, ${size}},\n")
	math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the resource files; do not edit.
#include <Portability/Resources.h>

namespace {
${arrays}
const RESOURCE_TABLE_ENTRY resources[] = {
${rows}};

const CModuleResourcesRegistrar registrar(resources, sizeof(resources) / sizeof(resources[0]));
} // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
