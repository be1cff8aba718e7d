#pragma once
// Walks over the values of one parameter of a grid search: count values from a start, each made
// from the one before by a step (multiplied by it on a logarithmic scale, added on a linear one).
//
//   for (gammas.Restart(); gammas.HasNext();) { const double gamma = gammas.Next(); … }

#include <LObj/Errors.h>

namespace Image {

template <class T> class CBaseSpaceIterator
{
public:
	// At least one value.
	CBaseSpaceIterator(T start, T step, int count) : start(start), current(start), step(step), count(count)
	{
		LOBJ_CHECK(count >= 1);
	}
	virtual ~CBaseSpaceIterator() = default;

	// Starts the walk again from the first value.
	void Restart()
	{
		index = 0;
		current = start;
	}
	bool HasNext() const { return index < count; }
	// The next value; past the last one is the internal error.
	T Next()
	{
		LOBJ_CHECK(index < count);
		const T value = current;
		index++;
		update(step, current);
		return value;
	}
	int Count() const { return count; }

protected:
	virtual void update(T stepValue, T& value) const = 0;

private:
	T start;
	T current;
	T step;
	int count;
	int index = 0;
};

template <class T> class CLogSpaceIterator : public CBaseSpaceIterator<T>
{
public:
	using CBaseSpaceIterator<T>::CBaseSpaceIterator;

protected:
	void update(T stepValue, T& value) const override { value *= stepValue; }
};

template <class T> class CLinearSpaceIterator : public CBaseSpaceIterator<T>
{
public:
	using CBaseSpaceIterator<T>::CBaseSpaceIterator;

protected:
	void update(T stepValue, T& value) const override { value += stepValue; }
};

} // namespace Image
