#pragma once
// Synthetic SegLinks network outputs: one map per layer, every cell without a segment and without
// links until a test gives it some. Logits of "yes" are (-Strong, Strong), of "no" (Strong, -Strong).

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Array.h>

#include <vector>

namespace TextDetectionTests {

class CSegLinksMaps
{
public:
	static constexpr float Strong = 8;

	// Layers are added densest first; the first has 23 + classes channels, the others 31 + classes.
	CSegLinksMaps& AddLayer(int width, int height, int stride, int classes = 0)
	{
		CLayer& layer = layers.emplace_back();
		layer.Width = width;
		layer.Height = height;
		layer.Channels = (layers.size() == 1 ? 23 : 31) + classes;
		layer.Values.assign(static_cast<size_t>(width * height * layer.Channels), 0.f);
		strides.Add(stride);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				for (int pair = 0; pair < (layer.Channels - classes - 7) / 2; pair++) {
					setPair(layers.size() - 1, x, y, 7 + 2 * pair, false);
				}
				setPair(layers.size() - 1, x, y, 0, false);
			}
		}
		return *this;
	}

	// A segment of the cell with offsets and log sizes in anchor sizes.
	CSegLinksMaps& Segment(int layer, int x, int y, float dx = 0, float dy = 0, float logWidth = 0,
	                       float logHeight = 0, float angle = 0)
	{
		setPair(layer, x, y, 0, true);
		const float geometry[] = {dx, dy, logWidth, logHeight, angle};
		for (int i = 0; i < 5; i++) {
			At(layer, x, y, 2 + i) = geometry[i];
		}
		return *this;
	}
	// Link k towards neighbour k of the within-layer table.
	CSegLinksMaps& Link(int layer, int x, int y, int k)
	{
		setPair(layer, x, y, 7 + 2 * k, true);
		return *this;
	}
	// Cross link l towards child l of the cell, in the layer before.
	CSegLinksMaps& CrossLink(int layer, int x, int y, int l)
	{
		setPair(layer, x, y, 23 + 2 * l, true);
		return *this;
	}

	float& At(int layer, int x, int y, int channel)
	{
		CLayer& map = layers[static_cast<size_t>(layer)];
		return map.Values[static_cast<size_t>((y * map.Width + x) * map.Channels + channel)];
	}

	LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>> Blobs() const
	{
		LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>> blobs;
		for (const CLayer& layer : layers) {
			const LObj::CPtr<KelpML::CDnnBlob> blob =
			    KelpML::CDnnBlob::Create2DImageBlob(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 1,
			                                        layer.Height, layer.Width, layer.Channels);
			blob->CopyFrom(layer.Values.data());
			blobs.Add(blob);
		}
		return blobs;
	}
	const LObj::CFastArray<int, 5>& Strides() const { return strides; }

private:
	struct CLayer
	{
		int Width = 0;
		int Height = 0;
		int Channels = 0;
		std::vector<float> Values;
	};
	std::vector<CLayer> layers;
	LObj::CFastArray<int, 5> strides;

	void setPair(size_t layer, int x, int y, int channel, bool positive)
	{
		At(static_cast<int>(layer), x, y, channel) = positive ? -Strong : Strong;
		At(static_cast<int>(layer), x, y, channel + 1) = positive ? Strong : -Strong;
	}
};

} // namespace TextDetectionTests
