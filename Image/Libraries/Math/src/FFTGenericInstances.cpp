// The generic transforms are used for single precision only: one instance of each here.
#include <FFTTwoDimensional.h>

namespace Image {

template class CFFTCooleyTukey<float>;
template class CFFTBluestein<float>;
template class CFFTTwoDimensional<float>;

} // namespace Image
