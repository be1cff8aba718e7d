#pragma once
// Faces of an image as rectangles in its pixel coordinates ("Image.Analysis.FaceDetector"), found
// by the face network or by the frontal-face cascade as its parameters ("Image.Analysis.
// FaceDetectorParams") choose.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// 1: the cascade classifier; any other value: the network.
enum TFaceDetectorMode : int
{
	FDM_NeuralNet = 0,
	FDM_OpenCv = 1,
};

class IFaceDetectorParams : public virtual LObj::IObject
{
public:
	virtual TFaceDetectorMode GetMode() const = 0;
	virtual void SetMode(TFaceDetectorMode mode) = 0;
	virtual bool GetOptionBestDetectionOnly() const = 0;
	virtual void SetOptionBestDetectionOnly(bool bestOnly) = 0;
	~IFaceDetectorParams() override = default;
};

class IFaceDetector : public virtual LObj::IObject
{
public:
	// Rectangles with right and bottom one past the face. The network appends its detections most
	// confident first; the cascade replaces the array's contents with its faces, largest first.
	// Null params: the network with every detection above 0.5.
	virtual void DetectFaces(const IImage* image, LObj::CArray<LObj::CRect>& faces,
	                         IFaceDetectorParams* params) const = 0;
	~IFaceDetector() override = default;
};

} // namespace Image
