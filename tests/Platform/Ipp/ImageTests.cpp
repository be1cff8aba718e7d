// Two-dimensional transforms, the RCPack2D layout and its conversions.
#include "IppTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace IppTest;

namespace {

// The value of the RCPack2D layout at (column c, row r), read from the full spectrum X[v][u].
double PackedValue(const std::vector<Exact>& spectrum, int width, int c, int r)
{
	// The spectrum of real data obeys X[v][u] = conj(X[h - v][w - u]), with indices taken modulo
	// the height h and width w, so w * h real numbers are enough to hold all of it. The layout
	// stores one value of such a mirrored pair and leaves out the other.
	const auto at = [&](int v, int u) { return spectrum[v * width + u]; };
	// Column u = 0, and u = width / 2 when the width is even, is its own mirror image and is
	// therefore packed downwards in a single column. At width 6 these are pack columns 0 and 5, at
	// width 5 only column 0.
	const bool realColumn = c == 0 || (width % 2 == 0 && c == width - 1);
	if (realColumn) {
		const int u = c == 0 ? 0 : width / 2;
		if (r == 0) {
			return at(0, u).real();
		}
		// Going down, the values are Re X[0], Re X[1], Im X[1], Re X[2] and so on. With an even
		// height the last row is odd and holds the real value at v = height / 2: row 3 of 4 gives
		// v = 2.
		return r % 2 == 1 ? at((r + 1) / 2, u).real() : at(r / 2, u).imag();
	}
	// Pack columns 1 and 2 are the real and imaginary parts of u = 1, columns 3 and 4 those of u =
	// 2.
	return c % 2 == 1 ? at(r, (c + 1) / 2).real() : at(r, c / 2).imag();
}

// Holds the real and the complex plan for one image size together with the memory they live in.
// The buffers are declared before the two pointers, because members are initialised in declaration
// order and the pointers are taken from the buffers; moving the pointers up would use buffers not
// yet built.
struct CImageTransforms
{
	CBuffer RealSpec;
	CBuffer ComplexSpec;
	CBuffer Work;
	IppiDFTSpec_R_32f* Real;
	IppiDFTSpec_C_32fc* Complex;

	static int size(IppiSize roi, bool spec)
	{
		int specSize = 0, init = 0, realWork = 0, complexWork = 0;
		// EXPECT is used here and in the constructor because googletest allows ASSERT only in
		// functions that return void.
		EXPECT_EQ(
		    ippiDFTGetSize_R_32f(roi, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &init, &realWork),
		    ippStsNoErr);
		EXPECT_EQ(
		    ippiDFTGetSize_C_32fc(roi, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &init, &complexWork),
		    ippStsNoErr);
		// One work buffer serves both plans, so it takes the larger of their needs.
		return spec ? specSize : std::max(realWork, complexWork);
	}

	explicit CImageTransforms(IppiSize roi)
	    : RealSpec(size(roi, true)), ComplexSpec(size(roi, true)), Work(size(roi, false)),
	      Real(RealSpec.As<IppiDFTSpec_R_32f>()), Complex(ComplexSpec.As<IppiDFTSpec_C_32fc>())
	{
		EXPECT_EQ(ippiDFTInit_R_32f(roi, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, Real, nullptr), ippStsNoErr);
		EXPECT_EQ(ippiDFTInit_C_32fc(roi, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, Complex, nullptr),
		          ippStsNoErr);
	}
};

template <class T> T& At(CBuffer& buffer, int step, int x, int y)
{
	// step counts bytes while x counts elements of T: with step 28, the float at x 2, y 1 lies at
	// byte 28 + 8 = 36.
	return reinterpret_cast<T*>(buffer.Bytes() + y * step)[x];
}

} // namespace

TEST(IppImageTests, RealTransformsUseTheRCPack2DLayout)
{
	// Wide enough sizes for whole strips of columns and a part strip: 70 and 65 columns.
	const IppiSize sizes[] = {{1, 1}, {2, 2}, {4, 4}, {5, 3}, {3, 5},  {6, 5}, {4, 1},
	                          {1, 4}, {8, 6}, {7, 7}, {2, 3}, {70, 6}, {65, 3}};
	for (const IppiSize size : sizes) {
		// Padded rows take the staged path, contiguous aligned ones the direct one.
		for (int pad : {0, 3}) {
			const int w = size.width;
			const int h = size.height;
			SCOPED_TRACE(::testing::Message() << w << " x " << h << ", pad " << pad);
			CImageTransforms plans(size);
			const std::vector<float> reals = RandomReals(w * h, w * 100 + h);
			const std::vector<Exact> spectrum =
			    NaiveDft(std::vector<Exact>(reals.begin(), reals.end()), w, h);
			const int realStep = (w + pad) * 4;
			CBuffer image(realStep * h);
			for (int y = 0; y < h; y++) {
				for (int x = 0; x < w; x++) {
					At<float>(image, realStep, x, y) = reals[y * w + x];
				}
			}
			CBuffer pack(realStep * h);
			ASSERT_EQ(ippiDFTFwd_RToPack_32f_C1R(image.As<float>(), realStep, pack.As<float>(), realStep,
			                                     plans.Real, plans.Work.Bytes()),
			          ippStsNoErr);
			for (int y = 0; y < h; y++) {
				for (int x = 0; x < w; x++) {
					// The forward transform is not scaled under this flag, so its values are sums
					// over w * h samples, and the allowed error grows with that number.
					EXPECT_TRUE(
					    Near(At<float>(pack, realStep, x, y), PackedValue(spectrum, w, x, y), 1e-5 * w * h))
					    << "at (" << x << ", " << y << ")";
				}
			}

			const int complexStep = (w + pad) * 8;
			CBuffer full(complexStep * h);
			ASSERT_EQ(ippiPackToCplxExtend_32f32fc_C1R(pack.As<float>(), size, realStep, full.As<Ipp32fc>(),
			                                           complexStep),
			          ippStsNoErr);
			for (int y = 0; y < h; y++) {
				for (int x = 0; x < w; x++) {
					const Ipp32fc value = At<Ipp32fc>(full, complexStep, x, y);
					EXPECT_TRUE(Near(value.re, spectrum[y * w + x].real(), 1e-5 * w * h));
					EXPECT_TRUE(Near(value.im, spectrum[y * w + x].imag(), 1e-5 * w * h));
				}
			}
			CBuffer repacked(realStep * h);
			ASSERT_EQ(ippiCplxExtendToPack_32fc32f_C1R(full.As<Ipp32fc>(), complexStep, size,
			                                           repacked.As<float>(), realStep),
			          ippStsNoErr);
			for (int y = 0; y < h; y++) {
				for (int x = 0; x < w; x++) {
					// Compared for equality, not nearness: repacking must give back the very
					// floats.
					EXPECT_EQ(At<float>(repacked, realStep, x, y), At<float>(pack, realStep, x, y));
				}
			}

			CBuffer back(realStep * h);
			ASSERT_EQ(ippiDFTInv_PackToR_32f_C1R(pack.As<float>(), realStep, back.As<float>(), realStep,
			                                     plans.Real, plans.Work.Bytes()),
			          ippStsNoErr);
			for (int y = 0; y < h; y++) {
				for (int x = 0; x < w; x++) {
					// The inverse divides by w * h, so the original values return and the
					// tolerance no longer grows with the size.
					EXPECT_TRUE(Near(At<float>(back, realStep, x, y), reals[y * w + x], 1e-5));
				}
				if (pad > 0) {
					// The last byte of a padded row must still hold the value a fresh buffer came
					// with.
					EXPECT_EQ(At<Ipp8u>(back, realStep, realStep - 1, y), Ipp8u(0xAB))
					    << "the padding is not written";
				}
			}
		}
	}
}

// The spectrum of an image does not depend on where the image or the pack lie, on their steps, or on
// the specification that computes it: every call gives the same bits.
TEST(IppImageTests, RealForwardSpectraAreTheSameWhereverTheDataLies)
{
	for (const IppiSize size : {IppiSize{64, 64}, IppiSize{100, 7}, IppiSize{33, 40}}) {
		const int w = size.width;
		const int h = size.height;
		SCOPED_TRACE(::testing::Message() << w << " x " << h);
		const std::vector<float> reals = RandomReals(w * h, 11);
		std::vector<float> first;
		for (const int offset : {0, 4, 8, 36}) {
			for (const int pad : {0, 1, 16}) {
				CImageTransforms plans(size);
				const int step = (w + pad) * 4;
				CBuffer image(step * h, offset);
				// The pack's offset is 4, 0, 4, 0 for image offsets 0, 4, 8, 36, so the two never
				// agree modulo 8.
				CBuffer pack(step * h, 4 - offset % 8);
				for (int y = 0; y < h; y++) {
					std::copy_n(reals.begin() + y * w, w, &At<float>(image, step, 0, y));
				}
				ASSERT_EQ(ippiDFTFwd_RToPack_32f_C1R(image.As<float>(), step, pack.As<float>(), step,
				                                     plans.Real, plans.Work.Bytes()),
				          ippStsNoErr);
				std::vector<float> packed(w * h);
				for (int y = 0; y < h; y++) {
					// Rows are gathered without their padding, so results with different steps can
					// be compared as one block.
					std::copy_n(&At<float>(pack, step, 0, y), w, packed.begin() + y * w);
				}
				if (first.empty()) {
					// The first placement, offset 0 without padding, becomes the reference for the
					// other eleven.
					first = packed;
				}
				// memcmp is stricter than comparing with ==, as it tells 0 from -0.
				ASSERT_EQ(std::memcmp(packed.data(), first.data(), packed.size() * sizeof(float)), 0)
				    << "offset " << offset << ", pad " << pad;
			}
		}
	}
}

// The forward scale of the flag applies to every value of the pack, those packed down the real
// columns included.
TEST(IppImageTests, RealForwardPacksAreScaledByTheFlag)
{
	const IppiSize size{70, 6};
	const int points = size.width * size.height;
	const std::vector<float> reals = RandomReals(points, 13);
	// Builds a plan for the flag and transforms the same reals, so two packs should differ only by
	// the scale of their flags.
	const auto packOf = [&](int flag) {
		int specSize = 0, init = 0, work = 0;
		EXPECT_EQ(ippiDFTGetSize_R_32f(size, flag, ippAlgHintNone, &specSize, &init, &work), ippStsNoErr);
		CBuffer spec(specSize);
		CBuffer buffer(work);
		EXPECT_EQ(ippiDFTInit_R_32f(size, flag, ippAlgHintNone, spec.As<IppiDFTSpec_R_32f>(), nullptr),
		          ippStsNoErr);
		std::vector<float> pack(points);
		EXPECT_EQ(ippiDFTFwd_RToPack_32f_C1R(reals.data(), size.width * 4, pack.data(), size.width * 4,
		                                     spec.As<IppiDFTSpec_R_32f>(), buffer.Bytes()),
		          ippStsNoErr);
		return pack;
	};
	const std::vector<float> unscaled = packOf(IPP_FFT_NODIV_BY_ANY);
	// With 420 points the factors are 1/420, about 1/20.5 and 1; the last flag leaves the scaling
	// to the inverse.
	for (const auto& [flag, scale] :
	     {std::pair{IPP_FFT_DIV_FWD_BY_N, 1.0 / points},
	      std::pair{IPP_FFT_DIV_BY_SQRTN, 1.0 / std::sqrt(points)}, std::pair{IPP_FFT_DIV_INV_BY_N, 1.0}}) {
		const std::vector<float> scaled = packOf(flag);
		for (int i = 0; i < points; i++) {
			ASSERT_TRUE(Near(scaled[i], unscaled[i] * scale, 1e-6 * std::abs(unscaled[i]) + 1e-7))
			    << "flag " << flag << ", value " << i;
		}
	}
}

TEST(IppImageTests, ComplexTransformsWithSteps)
{
	const IppiSize size{6, 5};
	CImageTransforms plans(size);
	const std::vector<float> parts = RandomReals(60, 3);
	std::vector<Exact> signal(30);
	for (int i = 0; i < 30; i++) {
		signal[i] = {parts[2 * i], parts[2 * i + 1]};
	}
	const std::vector<Exact> expected = NaiveDft(signal, 6, 5);
	const int step = 7 * 8;
	CBuffer data(step * 5);
	for (int i = 0; i < 30; i++) {
		At<Ipp32fc>(data, step, i % 6, i / 6) = {parts[2 * i], parts[2 * i + 1]};
	}
	// In place, at a padded step.
	ASSERT_EQ(ippiDFTFwd_CToC_32fc_C1R(data.As<Ipp32fc>(), step, data.As<Ipp32fc>(), step, plans.Complex,
	                                   plans.Work.Bytes()),
	          ippStsNoErr);
	for (int i = 0; i < 30; i++) {
		const Ipp32fc value = At<Ipp32fc>(data, step, i % 6, i / 6);
		EXPECT_TRUE(Near(value.re, expected[i].real(), 1e-4));
		EXPECT_TRUE(Near(value.im, expected[i].imag(), 1e-4));
	}
	std::vector<Ipp32fc> back(30);
	// The result goes to contiguous rows of 6 * 8 = 48 bytes, so source and destination steps
	// differ in this call.
	ASSERT_EQ(ippiDFTInv_CToC_32fc_C1R(data.As<Ipp32fc>(), step, back.data(), 48, plans.Complex,
	                                   plans.Work.Bytes()),
	          ippStsNoErr);
	for (int i = 0; i < 30; i++) {
		EXPECT_TRUE(Near(back[i].re, parts[2 * i], 1e-5));
		EXPECT_TRUE(Near(back[i].im, parts[2 * i + 1], 1e-5));
	}
}

TEST(IppImageTests, FastTransformsByOrders)
{
	int specSize = 0, init = 0, realWork = 0, complexWork = 0;
	// The first two arguments are orders, not sizes: 3 and 2 mean 2^3 = 8 columns and 2^2 = 4
	// rows.
	ASSERT_EQ(ippiFFTGetSize_R_32f(3, 2, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &init, &realWork),
	          ippStsNoErr);
	ASSERT_EQ(
	    ippiFFTGetSize_C_32fc(3, 2, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &init, &complexWork),
	    ippStsNoErr);
	CBuffer realSpec(specSize);
	CBuffer complexSpec(specSize);
	CBuffer work(std::max(realWork, complexWork));
	ASSERT_EQ(ippiFFTInit_R_32f(3, 2, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, realSpec.As<IppiFFTSpec_R_32f>(),
	                            nullptr),
	          ippStsNoErr);
	ASSERT_EQ(ippiFFTInit_C_32fc(3, 2, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone,
	                             complexSpec.As<IppiFFTSpec_C_32fc>(), nullptr),
	          ippStsNoErr);
	// 8 x 4: an impulse at (x 1, y 1) has the spectrum exp(-2*pi*i*(u/8 + v/4)).
	std::vector<Ipp32fc> impulse(32, Ipp32fc{0, 0});
	impulse[8 + 1] = {1, 0};
	std::vector<Ipp32fc> spectrum(32);
	ASSERT_EQ(ippiFFTFwd_CToC_32fc_C1R(impulse.data(), 64, spectrum.data(), 64,
	                                   complexSpec.As<IppiFFTSpec_C_32fc>(), work.Bytes()),
	          ippStsNoErr);
	for (int v = 0; v < 4; v++) {
		for (int u = 0; u < 8; u++) {
			// At u = 2, v = 1 the angle is -2*pi*(1/4 + 1/4) = -pi, so the expected value is -1.
			const Exact expected = std::polar(1.0, -2 * std::numbers::pi * (u / 8.0 + v / 4.0));
			EXPECT_TRUE(Near(spectrum[v * 8 + u].re, expected.real(), 1e-6));
			EXPECT_TRUE(Near(spectrum[v * 8 + u].im, expected.imag(), 1e-6));
		}
	}
	std::vector<Ipp32fc> back(32);
	ASSERT_EQ(ippiFFTInv_CToC_32fc_C1R(spectrum.data(), 64, back.data(), 64,
	                                   complexSpec.As<IppiFFTSpec_C_32fc>(), work.Bytes()),
	          ippStsNoErr);
	EXPECT_TRUE(Near(back[9].re, 1.0, 1e-6));

	std::vector<float> reals = RandomReals(32, 5);
	std::vector<float> pack(32);
	std::vector<float> realBack(32);
	ASSERT_EQ(ippiFFTFwd_RToPack_32f_C1R(reals.data(), 32, pack.data(), 32, realSpec.As<IppiFFTSpec_R_32f>(),
	                                     work.Bytes()),
	          ippStsNoErr);
	ASSERT_EQ(ippiFFTInv_PackToR_32f_C1R(pack.data(), 32, realBack.data(), 32,
	                                     realSpec.As<IppiFFTSpec_R_32f>(), work.Bytes()),
	          ippStsNoErr);
	for (int i = 0; i < 32; i++) {
		EXPECT_TRUE(Near(realBack[i], reals[i], 1e-5));
	}
}

TEST(IppImageTests, RefusedArguments)
{
	int spec = 0, init = 0, work = 0;
	EXPECT_EQ(ippiFFTGetSize_R_32f(-1, 2, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsFftOrderErr);
	// 2^14 by 2^14 complex values of 8 bytes come to 2^31 bytes, one more than a 32-bit int can
	// express. The DFT call with the same dimensions below is refused with a size error instead of
	// an order error.
	EXPECT_EQ(ippiFFTGetSize_C_32fc(14, 14, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsFftOrderErr);
	EXPECT_EQ(ippiDFTGetSize_R_32f({0, 4}, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsSizeErr);
	EXPECT_EQ(ippiDFTGetSize_C_32fc({4, -1}, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsSizeErr);
	EXPECT_EQ(
	    ippiDFTGetSize_C_32fc({1 << 14, 1 << 14}, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	    ippStsSizeErr);
	// Flag 0 names none of the scalings, and one has to be chosen.
	EXPECT_EQ(ippiDFTGetSize_R_32f({4, 4}, 0, ippAlgHintNone, &spec, &init, &work), ippStsFftFlagErr);

	const IppiSize size{6, 5};
	CImageTransforms plans(size);
	std::vector<float> reals(30);
	std::vector<Ipp32fc> data(30);
	// A row of 6 floats takes 24 bytes and a row of 6 complex values 48. A step even one byte
	// short of that is refused, for the source as well as for the destination.
	EXPECT_EQ(ippiDFTFwd_RToPack_32f_C1R(reals.data(), 23, reals.data(), 24, plans.Real, plans.Work.Bytes()),
	          ippStsStepErr);
	EXPECT_EQ(ippiDFTInv_PackToR_32f_C1R(reals.data(), 24, reals.data(), 20, plans.Real, plans.Work.Bytes()),
	          ippStsStepErr);
	EXPECT_EQ(ippiDFTFwd_CToC_32fc_C1R(data.data(), 48, data.data(), 47, plans.Complex, plans.Work.Bytes()),
	          ippStsStepErr);
	// The cast removes the difference in pointer type, so the mismatch can be found only from the
	// content of the specification.
	EXPECT_EQ(ippiDFTFwd_CToC_32fc_C1R(data.data(), 48, data.data(), 48,
	                                   reinterpret_cast<const IppiDFTSpec_C_32fc*>(plans.Real),
	                                   plans.Work.Bytes()),
	          ippStsContextMatchErr);
	EXPECT_EQ(ippiPackToCplxExtend_32f32fc_C1R(reals.data(), size, 24, data.data(), 47), ippStsStepErr);
	EXPECT_EQ(ippiPackToCplxExtend_32f32fc_C1R(reals.data(), {0, 5}, 24, data.data(), 48), ippStsSizeErr);
	EXPECT_EQ(ippiCplxExtendToPack_32fc32f_C1R(nullptr, 48, size, reals.data(), 24), ippStsNullPtrErr);
	EXPECT_EQ(ippiCplxExtendToPack_32fc32f_C1R(data.data(), 48, size, reals.data(), 23), ippStsStepErr);
}
