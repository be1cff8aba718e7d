/*
 * Creates FFTW plans on demand and keeps them for the life of the module, so that transforms of
 * the same shape share one plan. Both public functions go to a single cache object, which looks
 * the shape up under a lock and plans only on a miss. The cache owns what it returns: callers
 * execute the plans but must not destroy them, nor use them after the cache is gone.
 */
#include "PlanCache.h"

#include "RealForward.h"

#include <map>
#include <mutex>
#include <tuple>

namespace Ipp {

namespace {

class CPlanCache
{
public:
	~CPlanCache()
	{
		// Every plan has to be destroyed before fftwf_cleanup, which leaves any remaining plan
		// undefined.
		for (auto& entry : plans) {
			fftwf_destroy_plan(entry.second);
		}
		for (auto& entry : realForwardPlans) {
			DestroyRealForwardPlans(entry.second);
		}
		// The planner keeps what it learnt in memory of its own; free it with the last plan, so that
		// unloading the module leaves nothing behind.
		fftwf_cleanup();
	}

	fftwf_plan Get(TTransformKind kind, int dimensions, int width, int height, bool forward)
	{
		// The lock stays held while planning, because FFTW's planner works on global state and is
		// not thread-safe. GetRealForward takes the same mutex for that reason, although its map
		// is separate.
		std::lock_guard<std::mutex> lock(mutex);
		const auto key = std::make_tuple(kind, dimensions, width, height, forward);
		auto found = plans.find(key);
		if (found != plans.end()) {
			return found->second;
		}
		fftwf_plan plan = makePlan(kind, dimensions, width, height, forward);
		// A failed plan is not stored, so the next request for the shape tries again instead of
		// finding a null.
		if (plan != nullptr) {
			plans.emplace(key, plan);
		}
		return plan;
	}

	CRealForwardPlans GetRealForward(int width, int height)
	{
		std::lock_guard<std::mutex> lock(mutex);
		const auto key = std::make_pair(width, height);
		auto found = realForwardPlans.find(key);
		if (found != realForwardPlans.end()) {
			return found->second;
		}
		const CRealForwardPlans made = MakeRealForwardPlans(CRealForwardLayout(width, height));
		// Rows being set is taken as the sign that the whole group was made; otherwise the result
		// is returned but not kept.
		if (made.Rows != nullptr) {
			realForwardPlans.emplace(key, made);
		}
		return made;
	}

private:
	std::mutex mutex;
	std::map<std::tuple<TTransformKind, int, int, int, bool>, fftwf_plan> plans;
	std::map<std::pair<int, int>, CRealForwardPlans> realForwardPlans;

	static fftwf_plan makePlan(TTransformKind kind, int dimensions, int width, int height, bool forward)
	{
		// FFTW_ESTIMATE neither reads nor writes the arrays: they only show size and alignment.
		const size_t points = static_cast<size_t>(width) * height;
		const size_t halfPoints = static_cast<size_t>(width / 2 + 1) * height;
		// Allocating through FFTW gives the alignment that isAligned later demands of the arrays a
		// plan is executed on. For a real 8 x 4 image this is 5 * 4 = 20 complex values against 32
		// floats in the other array.
		fftwf_complex* complexArray =
		    fftwf_alloc_complex(kind == TTransformKind::Complex ? points : halfPoints);
		void* otherArray = kind == TTransformKind::Complex ? static_cast<void*>(fftwf_alloc_complex(points))
		                                                   : static_cast<void*>(fftwf_alloc_real(points));
		fftwf_plan plan = nullptr;
		if (complexArray != nullptr && otherArray != nullptr) {
			const unsigned flags = FFTW_ESTIMATE;
			// Both pointers name the same array; only the one that fits the kind is used below.
			float* realArray = static_cast<float*>(otherArray);
			fftwf_complex* secondComplex = static_cast<fftwf_complex*>(otherArray);
			const int sign = forward ? FFTW_FORWARD : FFTW_BACKWARD;
			if (kind == TTransformKind::Complex) {
				// FFTW takes the slowest varying dimension first, so height precedes width;
				// swapping them would break every image that is not square.
				plan = dimensions == 1
				           ? fftwf_plan_dft_1d(width, complexArray, secondComplex, sign, flags)
				           : fftwf_plan_dft_2d(height, width, complexArray, secondComplex, sign, flags);
			} else if (forward) {
				plan = dimensions == 1 ? fftwf_plan_dft_r2c_1d(width, realArray, complexArray, flags)
				                       : fftwf_plan_dft_r2c_2d(height, width, realArray, complexArray, flags);
			} else {
				plan = dimensions == 1 ? fftwf_plan_dft_c2r_1d(width, complexArray, realArray, flags)
				                       : fftwf_plan_dft_c2r_2d(height, width, complexArray, realArray, flags);
			}
		}
		// The plan outlives these arrays because it is only executed with others passed in
		// explicitly.
		fftwf_free(complexArray);
		fftwf_free(otherArray);
		return plan;
	}
};

CPlanCache& planCache()
{
	// Constructed on first use, even when threads compete, and destroyed at exit or unload.
	static CPlanCache cache;
	return cache;
}

} // namespace

fftwf_plan GetPlan(TTransformKind kind, int dimensions, int width, int height, bool forward)
{
	return planCache().Get(kind, dimensions, width, height, forward);
}

CRealForwardPlans GetRealForwardPlans(int width, int height)
{
	return planCache().GetRealForward(width, height);
}

} // namespace Ipp
