#pragma once
// The digital-born classifier: logistic regression over the 1026 digital-born features of images
// made on a computer (class 1) and captured ones (class 0), and its figures on held-out images.

#include "SourceImages.h"

#include <KelpML/Classic/Model.h>

#include <LObj/Object.h>

#include <cstdint>
#include <filesystem>

namespace SourceModels {

// The probability of class 1 (digitally born) that the image source classifier requires.
inline constexpr double ConfirmedProbability = 0.99;

// Seeds of the images: training from the seed's own range, held-out images from another, so that no
// held-out image is ever trained on.
uint64_t TrainingSeed(uint64_t seed, int index);
uint64_t HeldOutSeed(int index);

// The features of a BGR image, through the engine's image as a lossless file gives it.
KelpML::CFloatVector DigitalFeaturesOf(const cv::Mat& image);

// Trained on `count` images of each kind.
LObj::CPtr<KelpML::IModel> TrainDigitalModel(const CSourceImages& images, uint64_t seed, int count);

struct CHeldOutFigures
{
	int Digital = 0;
	int Captured = 0;
	// Digital images with p >= ConfirmedProbability, captured ones below it.
	int DigitalConfirmed = 0;
	int CapturedRejected = 0;
	// Preferred classes right.
	int Correct = 0;
};

CHeldOutFigures EvaluateDigitalModel(const KelpML::IModel& model, const CSourceImages& heldOutImages,
                                     int count);

void WriteModel(const LObj::CPtr<KelpML::IModel>& model, const std::filesystem::path& file);

} // namespace SourceModels
