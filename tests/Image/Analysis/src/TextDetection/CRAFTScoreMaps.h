#pragma once
// Synthetic CRAFT network outputs: a region and an affinity score per pixel, painted with boxes and
// Gaussian blobs and handed out as the network's two-channel output blob.

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Values.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TextDetectionTests {

class CCRAFTScoreMaps
{
public:
	enum TChannel
	{
		Region = 0,
		Affinity = 1,
	};

	CCRAFTScoreMaps(int width, int height) : width(width), height(height), scores(size_t(width) * height * 2)
	{
	}

	int Width() const { return width; }
	int Height() const { return height; }
	float& At(TChannel channel, int x, int y) { return scores[(size_t(y) * width + x) * 2 + channel]; }
	float At(TChannel channel, int x, int y) const { return scores[(size_t(y) * width + x) * 2 + channel]; }

	// Every pixel of [left, right) x [top, bottom) set to the value.
	void Fill(TChannel channel, const LObj::CRect& rect, float value)
	{
		for (int y = rect.top; y < rect.bottom; y++) {
			for (int x = rect.left; x < rect.right; x++) {
				At(channel, x, y) = value;
			}
		}
	}
	// Adds a Gaussian of peak 1 within four sigmas (the larger of the two values is kept).
	void AddGaussian(TChannel channel, double cx, double cy, double sigmaX, double sigmaY)
	{
		const int top = std::max(0, static_cast<int>(std::floor(cy - 4 * sigmaY)));
		const int bottom = std::min(height, static_cast<int>(std::ceil(cy + 4 * sigmaY)) + 1);
		const int left = std::max(0, static_cast<int>(std::floor(cx - 4 * sigmaX)));
		const int right = std::min(width, static_cast<int>(std::ceil(cx + 4 * sigmaX)) + 1);
		for (int y = top; y < bottom; y++) {
			for (int x = left; x < right; x++) {
				const double dx = (x - cx) / sigmaX;
				const double dy = (y - cy) / sigmaY;
				float& value = At(channel, x, y);
				value = std::max(value, static_cast<float>(std::exp(-(dx * dx + dy * dy) / 2)));
			}
		}
	}

	LObj::CPtr<KelpML::CDnnBlob> Blob() const
	{
		const LObj::CPtr<KelpML::CDnnBlob> blob = KelpML::CDnnBlob::Create2DImageBlob(
		    KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 1, height, width, 2);
		blob->CopyFrom(scores.data());
		return blob;
	}

private:
	int width;
	int height;
	std::vector<float> scores;
};

} // namespace TextDetectionTests
