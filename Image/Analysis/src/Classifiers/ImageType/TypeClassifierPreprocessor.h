#pragma once
// The pre-processors of the image-type networks and their parameters: the resize pre-processor fits
// an image into a box, turns it to the box's orientation and pads it to the exact box; the
// before-crop pre-processor enlarges it until a crop fits; the crop pre-processor cuts a window at a
// corner or the centre. The free functions run the pipelines of the mobile type classifier.

#include <Image/Image.h>
#include <Image/ImageServices.h>
#include <Image/ImageTypePreprocessor.h>

#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image::ImageType {

class CResizeParams : public virtual LObj::IObject
{
public:
	// The box.
	int Width = 0;
	int Height = 0;
	// Fit keeping the proportions; off: stretch to the box.
	bool KeepAspectRatio = false;
	// Centre the fitted image on a canvas of the box's size.
	bool PadToSize = false;
	// Turn the image by 90° when its orientation differs from the box's.
	bool AlignOrientation = false;
};

class CCropParams : public virtual LObj::IObject
{
public:
	enum TPosition
	{
		P_TopLeft = 0,
		P_TopRight = 1,
		P_BottomRight = 2,
		P_BottomLeft = 3,
		P_Centre = 4,
	};

	// The window.
	int Width = 0;
	int Height = 0;
	// A TPosition; other values (5 until set) are invalid.
	int Position = 5;
	// The length the longer side reaches before cropping.
	int MinLongSide = -1;
	// The before-crop pre-processor turns its result by 90°.
	bool Rotate = false;
};

// "Image.Analysis.TypeClassifier.ResizePreprocessor", on CResizeParams.
class CMainBranchImagePreprocessor : public IPreprocessor
{
public:
	CMainBranchImagePreprocessor();

	void SetParams(const LObj::IObject* params) override;
	// The image itself when it already has the box's size.
	LObj::CPtr<const IImage> Preprocess(const IImage* image) const override;

private:
	LObj::CPtr<IImageServices> imageServices;
	LObj::CPtr<const CResizeParams> params;

	// The fitted size: the box without KeepAspectRatio, else the image scaled by the smaller ratio
	// of shorter sides and longer sides (orientation aside).
	LObj::CSize calculateNewSize(const LObj::CSize& size) const;
	LObj::CPtr<const IImage> padToBox(const IImage* image, int resolution) const;
};

// "Image.Analysis.TypeClassifier.BeforeCropPreprocessor", on CCropParams: scaled so that the shorter
// side holds the larger window side and the longer side reaches MinLongSide.
class CBeforeCropPreprocessor : public IPreprocessor
{
public:
	void SetParams(const LObj::IObject* params) override;
	LObj::CPtr<const IImage> Preprocess(const IImage* image) const override;

private:
	LObj::CPtr<const CCropParams> params;
};

// "Image.Analysis.TypeClassifier.CropPreprocessor", on CCropParams.
class CCropImagePreprocessor : public IPreprocessor
{
public:
	void SetParams(const LObj::IObject* params) override;
	LObj::CPtr<const IImage> Preprocess(const IImage* image) const override;
	// The window's top-left corner in an image of the size; an invalid position is the internal error.
	LObj::CPoint calculateCropOffset(const LObj::CSize& size) const;

private:
	LObj::CPtr<const CCropParams> params;
};

// {216, 384, keep aspect, pad, align}: the main input of the mobile type networks.
LObj::CPtr<CResizeParams> CreateDefaultResizeParams();
// {224, 224, position 5, 1024, no rotation}.
LObj::CPtr<CCropParams> CreateDefaultCropParams();

// The 216 x 384 main input: portrait box, landscape images turned, padding white for gray images
// and 0 for colour ones.
LObj::CPtr<const IImage> PreprocessImageForMainBranch(const IImage* image);
// The central 224 x 224 window after enlarging to a shorter side of 224 and a longer one of 1024,
// turned first when asked.
LObj::CPtr<const IImage> PreprocessImageForCropBranchMobile(const IImage* image, bool rotate);

} // namespace Image::ImageType
