#pragma once
// The face detector and its parameters. The network is loaded when the detector is made; the
// cascade classifier and its file live for one cascade call only.

#include <CnnRunner.h>

#include <Image/FaceDetector.h>

#include <LObj/Strings.h>

namespace Image {

// The data name of the face network.
extern const LObj::CUnicodeString cnnModelName;

class CFaceDetectorParams : public IFaceDetectorParams
{
public:
	TFaceDetectorMode GetMode() const override { return mode; }
	void SetMode(TFaceDetectorMode newMode) override { mode = newMode; }
	bool GetOptionBestDetectionOnly() const override { return bestDetectionOnly; }
	void SetOptionBestDetectionOnly(bool bestOnly) override { bestDetectionOnly = bestOnly; }

private:
	TFaceDetectorMode mode = FDM_NeuralNet;
	bool bestDetectionOnly = false;
};

// Made with whichever model is there: the network when its file is present (a file that does not
// load fails the creation), else the cascade file, which must then exist. Each method raises the
// file exception naming its own model when that is missing. One call at a time: the calls drive
// the detector's runner.
class CFaceDetector : public IFaceDetector
{
public:
	CFaceDetector();

	void DetectFaces(const IImage* image, LObj::CArray<LObj::CRect>& faces,
	                 IFaceDetectorParams* params) const override;

private:
	LObj::CPtr<Cnn::IStorage> network;
	mutable Cnn::CImageRunner runner;

	void DetectFacesNeuralNet(const IImage* image, LObj::CArray<LObj::CRect>& faces) const;
	void DetectFacesOpenCv(const IImage* image, LObj::CArray<LObj::CRect>& faces, double scaleFactor,
	                       int minNeighbours, LObj::CSize minSize, LObj::CSize maxSize) const;
};

} // namespace Image
