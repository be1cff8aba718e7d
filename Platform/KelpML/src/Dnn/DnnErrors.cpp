/*
 * Defines the error constants for networks and their settings, each pairing its own identifier as
 * text with a message: bad setting values, unknown layer classes, malformed networks and
 * mismatched shapes.
 */
#include <KelpML/Dnn/DnnErrors.h>

namespace KelpML {

const LObj::CError ERR_INVALID_STRING_VALUE("ERR_INVALID_STRING_VALUE", "not a valid value");
const LObj::CError ERR_DNN_UNKNOWN_LAYER_CLASS("ERR_DNN_UNKNOWN_LAYER_CLASS",
                                               "a network layer of a kind this library does not know");
const LObj::CError ERR_DNN_INVALID_NETWORK("ERR_DNN_INVALID_NETWORK", "the network is not well formed");
const LObj::CError ERR_DNN_INCONSISTENT_SHAPES("ERR_DNN_INCONSISTENT_SHAPES",
                                               "the data shapes of the network's layers do not fit");

} // namespace KelpML
