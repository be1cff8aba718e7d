#pragma once
// The package of trained data that comes with the repository (its models/ folder).

#include <LObj/Strings.h>

namespace ModelPackage {

// The package's folder.
LObj::CUnicodeString Folder();

// Makes "Image.Patterns" the given folder (searched first, when not empty; a relative one is taken
// from the working folder), then the package.
void UsePatterns(const LObj::CUnicodeString& firstFolder = LObj::CUnicodeString());

} // namespace ModelPackage
