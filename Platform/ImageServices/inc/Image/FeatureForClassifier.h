#pragma once
// One feature handed to a trained classifier: its fixed identifier and its value. Arrays of them are
// kept in ascending order of identifier.

namespace Image {

struct CFeatureForClassifier
{
	int FeatureID = 0;
	double Value = 0;
};

} // namespace Image
