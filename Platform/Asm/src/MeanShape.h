#pragma once
// The 77-point mean face shape, in the frame of a frontal-face cascade box: (0, 0) its top left
// corner, (1, 1) its bottom right. The points follow one another in this order:
//    0–14  face contour, from the image-left temple down round the chin to the image-right temple
//   15–20  image-left eyebrow, outer end to inner end
//   21–26  image-right eyebrow, inner end to outer end
//   27–34  image-left eye, from its outer corner over the upper lid and back along the lower lid
//      35  image-left eye centre
//   36–43  image-right eye, from its inner corner the same way
//      44  image-right eye centre
//   45–48  nose bridge, top to tip
//   49–56  nose base, image-left wing under the tip to the image-right wing
//   57–68  outer lip line, from the image-left mouth corner over the upper lip and back
//   69–76  inner lip line, the same way

#include <array>

namespace Asm {

struct CShapePoint
{
	float x;
	float y;
};

constexpr int LandmarkCount = 77;
constexpr int LeftEyeCentre = 35;
constexpr int RightEyeCentre = 44;

constexpr std::array<CShapePoint, LandmarkCount> MeanShape = {{
    {0.0600f, 0.4200f}, {0.0710f, 0.5535f}, {0.1036f, 0.6803f}, {0.1560f, 0.7941f}, {0.2257f, 0.8891f},
    {0.3091f, 0.9606f}, {0.4021f, 1.0050f}, {0.5000f, 1.0200f}, {0.5979f, 1.0050f}, {0.6909f, 0.9606f},
    {0.7743f, 0.8891f}, {0.8440f, 0.7941f}, {0.8964f, 0.6803f}, {0.9290f, 0.5535f}, {0.9400f, 0.4200f},
    {0.1600f, 0.2500f}, {0.2120f, 0.2265f}, {0.2640f, 0.2120f}, {0.3160f, 0.2120f}, {0.3680f, 0.2265f},
    {0.4200f, 0.2500f}, {0.5800f, 0.2500f}, {0.6320f, 0.2265f}, {0.6840f, 0.2120f}, {0.7360f, 0.2120f},
    {0.7880f, 0.2265f}, {0.8400f, 0.2500f}, {0.2100f, 0.3700f}, {0.2364f, 0.3453f}, {0.3000f, 0.3350f},
    {0.3636f, 0.3453f}, {0.3900f, 0.3700f}, {0.3636f, 0.3947f}, {0.3000f, 0.4050f}, {0.2364f, 0.3947f},
    {0.3000f, 0.3700f}, {0.6100f, 0.3700f}, {0.6364f, 0.3453f}, {0.7000f, 0.3350f}, {0.7636f, 0.3453f},
    {0.7900f, 0.3700f}, {0.7636f, 0.3947f}, {0.7000f, 0.4050f}, {0.6364f, 0.3947f}, {0.7000f, 0.3700f},
    {0.5000f, 0.4200f}, {0.5000f, 0.4800f}, {0.5000f, 0.5400f}, {0.5000f, 0.6000f}, {0.4000f, 0.6100f},
    {0.4099f, 0.6317f}, {0.4377f, 0.6491f}, {0.4777f, 0.6587f}, {0.5223f, 0.6587f}, {0.5623f, 0.6491f},
    {0.5901f, 0.6317f}, {0.6000f, 0.6100f}, {0.3300f, 0.7900f}, {0.3528f, 0.7550f}, {0.4150f, 0.7294f},
    {0.5000f, 0.7200f}, {0.5850f, 0.7294f}, {0.6472f, 0.7550f}, {0.6700f, 0.7900f}, {0.6472f, 0.8250f},
    {0.5850f, 0.8506f}, {0.5000f, 0.8600f}, {0.4150f, 0.8506f}, {0.3528f, 0.8250f}, {0.3900f, 0.7900f},
    {0.4222f, 0.7723f}, {0.5000f, 0.7650f}, {0.5778f, 0.7723f}, {0.6100f, 0.7900f}, {0.5778f, 0.8077f},
    {0.5000f, 0.8150f}, {0.4222f, 0.8077f},
}};

} // namespace Asm
