#pragma once
// The rendered scenes that the text classifiers learn from and are scored on: words and lines of
// Debian's fonts on photographs without text and on textures, turned and seen in perspective (the
// renderer's photo scenes, and its scenes of any size and turn).

#include "SceneWords.h"
#include "TextClassifiersTrainer.h"

#include <TextRenderer.h>

#include <cstdint>

namespace TextClassifiers {

// Training scene i of a seed: a photo scene, every third one a scene of any size and turn.
TextRender::CSample RenderedScene(const TextRender::CTextRenderer& renderer, uint64_t seed, int index);

// The glyph labels of a sample: glyph k + 1 on the pixels of its quadrangle within a pixel of its
// ink, with the ink's area.
CGlyphLabels GlyphLabelsOf(const TextRender::CSample& sample);

// The labelled components of the seed's first `count` scenes, collected by up to `threads` threads;
// the same whatever the thread count.
CSamples CollectRenderedSamples(const TextRender::CTextRenderer& renderer, uint64_t seed, int count,
                                int threads);

// The words of a sample with their lines.
std::vector<CAnnotatedWord> AnnotatedWordsOf(const TextRender::CSample& sample);

} // namespace TextClassifiers
