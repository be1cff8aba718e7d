// The trained data of the image source classifier that we make ourselves:
//   train-source-models encoders FOLDER
//       the EXIF encoders, from the values the EXIF standard defines.

#include "ExifEncoders.h"

#include <LObj/Strings.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	if (arguments.size() != 2 || arguments[0] != "encoders") {
		std::fprintf(stderr, "usage: train-source-models encoders FOLDER\n");
		return 2;
	}
	try {
		SourceModels::WriteExifEncoders(LObj::UnicodeFromUtf8(arguments[1]));
		return 0;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "train-source-models: %s\n", error.what());
		return 1;
	}
}
