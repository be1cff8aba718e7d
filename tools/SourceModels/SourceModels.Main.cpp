// The trained data of the image source classifier that we make ourselves:
//   train-source-models encoders FOLDER
//       the EXIF encoders, from the values the EXIF standard defines;
//   train-source-models digital FOLDER TRAINING-PHOTOGRAPHS HELD-OUT-PHOTOGRAPHS [SEED]
//       the digital-born classifier "Image.DigitalClassifier.imodel", trained on computer-made and
//       captured images (the photographs of the first list), with its figures on held-out images
//       (those of the second list) printed.

#include "DigitalModel.h"
#include "ExifEncoders.h"

#include <LObj/Strings.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int trainingCount = 600;
constexpr int heldOutCount = 200;

int trainDigital(const std::vector<std::string>& arguments)
{
	const std::filesystem::path folder = arguments[0];
	const uint64_t seed = arguments.size() > 3 ? std::stoull(arguments[3]) : 1;
	const SourceModels::CSourceImages training(SourceModels::ReadPhotographList(arguments[1]));
	const LObj::CPtr<KelpML::IModel> model = SourceModels::TrainDigitalModel(training, seed, trainingCount);
	SourceModels::WriteModel(model, folder / "Image.DigitalClassifier.imodel");
	const SourceModels::CSourceImages heldOut(SourceModels::ReadPhotographList(arguments[2]));
	const SourceModels::CHeldOutFigures figures =
	    SourceModels::EvaluateDigitalModel(*model, heldOut, heldOutCount);
	std::printf("held-out accuracy %.3f on %d images; digital images confirmed (p >= 0.99) %.3f of %d; "
	            "captured images below 0.99 %.3f of %d\n",
	            static_cast<double>(figures.Correct) / (figures.Digital + figures.Captured),
	            figures.Digital + figures.Captured,
	            static_cast<double>(figures.DigitalConfirmed) / figures.Digital, figures.Digital,
	            static_cast<double>(figures.CapturedRejected) / figures.Captured, figures.Captured);
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	const bool encoders = arguments.size() == 2 && arguments[0] == "encoders";
	const bool digital = (arguments.size() == 4 || arguments.size() == 5) && arguments[0] == "digital";
	if (!encoders && !digital) {
		std::fprintf(
		    stderr,
		    "usage: train-source-models encoders FOLDER\n"
		    "       train-source-models digital FOLDER TRAINING-PHOTOGRAPHS HELD-OUT-PHOTOGRAPHS [SEED]\n");
		return 2;
	}
	try {
		if (encoders) {
			SourceModels::WriteExifEncoders(LObj::UnicodeFromUtf8(arguments[1]));
			return 0;
		}
		return trainDigital({arguments.begin() + 1, arguments.end()});
	} catch (const std::exception& error) {
		std::fprintf(stderr, "train-source-models: %s\n", error.what());
		return 1;
	}
}
