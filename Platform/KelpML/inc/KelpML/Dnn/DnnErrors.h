#pragma once
// Error identifiers of the network library.

#include <LObj/Errors.h>

namespace KelpML {

// Settings text that does not parse as the asked type; param 1: the text.
extern const LObj::CError ERR_INVALID_STRING_VALUE;
// A network archive names a layer class that neither the layer registry nor the class registry
// knows; param 1: the class name.
extern const LObj::CError ERR_DNN_UNKNOWN_LAYER_CLASS;
// A network whose links cannot be run: a missing input layer, a missing output, a cycle or two
// layers of one name; param 1: the layer, param 2: what is wrong.
extern const LObj::CError ERR_DNN_INVALID_NETWORK;
// Input shapes or parameters that a layer cannot work with; param 1: the layer, param 2: what is wrong.
extern const LObj::CError ERR_DNN_INCONSISTENT_SHAPES;

} // namespace KelpML
