#pragma once
// In which of four quarter turns a passport image lies ("Image.Analysis.PassportOrientationClassifier"):
// users create it by name and cast it to this class.

#include <CnnRunner.h>

#include <Image/Cnn/Storage.h>
#include <Image/Image.h>
#include <Image/PassportCropHypothesis.h>

#include <LObj/Object.h>

namespace Image {

class CPassportOrientationClassifier : public virtual LObj::IObject
{
public:
	// Loads "PassportOrientation.cnnmodel" through the patterns manager.
	CPassportOrientationClassifier();

	// The class of the network's four scores with the largest score (ties to the lower class).
	TPassportOrientation GetOrientation(const IImage* image);

private:
	LObj::CPtr<Cnn::IStorage> network;
	Cnn::CImageRunner runner;
};

} // namespace Image
