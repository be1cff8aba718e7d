#pragma once
// The image generator on the network "BicycleGanCnn.cnnmodel", whose input filler is a
// CBicycleGanDataFiller: the image's brightness is equalised (level stretch, then histogram
// equalisation), the network generates an image of its input size from it and the filler's noise,
// and that image is stretched to the source's size.

#include <BicycleGanDataFiller.h>

#include <Image/BicycleGan.h>
#include <Image/Cnn/Storage.h>

#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image {

class CBicycleGan : public IBicycleGan
{
public:
	// Loads this thread's copy of the network; a network whose default input filler is no
	// CBicycleGanDataFiller is the internal error.
	CBicycleGan();

	LObj::CPtr<IImage> Generate(const IImage* image) const override;
	// The noise of the following calls repeats for equal seeds.
	void SetRandomSeed(int seed) const;

private:
	LObj::CPtr<Cnn::IStorage> network;
	LObj::CPtr<CBicycleGanDataFiller> filler;
	LObj::CVector<float, 3> scale;
	LObj::CVector<float, 3> delta;

	void getNormalizationValues(LObj::CVector<float, 3>& scaleValues,
	                            LObj::CVector<float, 3>& deltaValues) const;
	LObj::CSize getNetInputSize() const;
	LObj::CPtr<IImage> preprocessing(const IImage* image) const;
};

} // namespace Image
