#pragma once
// The three encoders of the EXIF features, built from documented value lists: no labelled camera
// and scanner EXIF data is at hand, so every value they know is one the EXIF standard defines.
//   FileSource: "0" to "3" (others, scanners of two kinds, digital still camera), codes 2 to 5;
//   SceneType: "1" (directly photographed), code 2;
//   make and model: no values, so every camera codes as unknown (1) and no camera as empty (0).
// The values are the forms the EXIF features give the entries (the first byte in decimal).

#include <LObj/Strings.h>

namespace SourceModels {

// Writes the three ".encoder" files into the folder.
void WriteExifEncoders(const LObj::CUnicodeString& folder);

} // namespace SourceModels
