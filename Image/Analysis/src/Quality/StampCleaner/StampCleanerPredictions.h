#pragma once
// The stamp cleaner's network predicts every pixel several times, once per output channel from a
// neighbouring output position; the cleaned gray pixel is 255 minus the mean of its predictions
// (each a value of 0 to 1, times 255).

#include <StampCleanerCnnParams.h>

#include <LObj/Values.h>

#include <cstdint>
#include <vector>

namespace Image::StampCleaning {

// Refuses (the internal error) parameters whose predictions would leave the padded input for some
// input size: a negative shrink, no channel, offset arrays of another length than the channel count,
// an offset outside [-(shrink / 2), shrink - shrink / 2].
void CheckPredictionGeometry(const CStampCleanerCnnParams& params);

// The gray pixels of the image rectangle of the padded input, row by row, from the network's output
// for that input: (PW - shrink) x (PH - shrink) positions row by row, channel-count values each. A
// pixel of the rectangle without a prediction, or an output of another length, is the internal error.
std::vector<uint8_t> AveragePredictions(const std::vector<float>& output,
                                        const CStampCleanerCnnParams& params, const LObj::CSize& paddedSize,
                                        const LObj::CRect& imageRect);

} // namespace Image::StampCleaning
