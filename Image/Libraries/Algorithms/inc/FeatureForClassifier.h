#pragma once
// The feature pair of the engine's classifiers, shared with the image interfaces.

#include <Image/FeatureForClassifier.h>
