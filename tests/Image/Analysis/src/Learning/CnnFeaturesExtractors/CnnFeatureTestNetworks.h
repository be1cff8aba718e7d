#pragma once
// Tiny networks for the five CNN architectures, written into a patterns folder under their data
// names. Each takes the architecture's input (height x width x channels) as raw pixel values through
// a filler that refuses images of the wrong kind (gray for one channel, colour for three), and gives
// four features: the values of the top-left, top-right, bottom-left and bottom-right pixels, a colour
// pixel as R·65536 + G·256 + B (exact in floats).

#include <Image/Cnn/NetworkStorage.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Dnn.h>

#include <LObj/Archive.h>
#include <LObj/Strings.h>

#include <TestFolder.h>

#include <functional>
#include <vector>

namespace CnnFeatureTest {

struct CArchitecture
{
	const LObj::CUnicodeString& Name;
	const wchar_t* DataName;
	int Height;
	int Width;
	int Channels;
};
// The five, in TCnnName order.
const std::vector<CArchitecture>& Architectures();
const CArchitecture& ArchitectureOf(const LObj::CUnicodeString& name);

// The value a network gives for a pixel: gray level, or R·65536 + G·256 + B.
float PixelValue(uint8_t gray);
float PixelValue(const Image::CRGBColor& colour);

// input "image" -> fully connected layer "corners" -> output "features".
LObj::CPtr<KelpML::CDnn> CornerPixelsNetwork(int height, int width, int channels);
// The network as the architecture's file, with the raw pixel filler on its input.
void WriteNetwork(const TestSupport::CTestFolder& folder, const CArchitecture& architecture,
                  const LObj::CPtr<KelpML::CDnn>& network);
void WriteCornerNetworks(const TestSupport::CTestFolder& folder);
// How many images the raw pixel fillers of the process have written.
int FilledImageCount();

// input "image" -> 3 x 3 convolution "filters" over the mean of the channels (edges dark to light
// and light to dark, across and down, and dark spots; each at ten strengths) -> ReLU -> global
// mean pooling -> output "features": fifty features.
LObj::CPtr<KelpML::CDnn> EdgeAndSpotNetwork(int channels);
// That network as each architecture's file, behind the general image filler with pixel values
// scaled to the spread its candidate classifiers expect.
void WriteEdgeAndSpotNetworks(const TestSupport::CTestFolder& folder);

// The bytes an archive holds after `write`; `read` run on an archive over such bytes.
LObj::CArray<unsigned char> ArchiveBytes(const std::function<void(LObj::CArchive&)>& write);
void ReadArchive(const LObj::CArray<unsigned char>& bytes, const std::function<void(LObj::CArchive&)>& read);

} // namespace CnnFeatureTest
