#pragma once
// Reference-counted objects of the object library.
//
// IObject is the virtual base of every creatable object and every interface: interfaces inherit it
// virtually, so an object holds one count however many interfaces it implements. The count is
// atomic; the object is deleted when it drops to zero. CPtr<T> holds one reference.
//
// CFastObject is the cheaper base of copy-on-write bodies: its count is not atomic, so a value
// sharing such a body is used by one thread at a time.

#include <LObj/Errors.h>
#include <LObj/Memory.h>

#include <atomic>
#include <type_traits>
#include <utility>

namespace LObj {

class CArchive;

// Objects take their memory from the thread's current memory manager (LObj/Memory.h).
class IObject : public CAllocatedOn<CurrentMemoryManager>
{
public:
	IObject() = default;
	IObject(const IObject&) : refCount(0) {}
	IObject& operator=(const IObject&) { return *this; }
	virtual ~IObject() = default;

	void AddRef() const { refCount.fetch_add(1, std::memory_order_relaxed); }
	void Release() const
	{
		if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			delete this;
		}
	}
	int RefCount() const { return refCount.load(std::memory_order_relaxed); }

	// Writes or reads the object; classes without an archive form keep this default, which raises
	// ERR_BAD_ARCHIVE when reading (the bytes named the class) and the internal error when writing.
	virtual void Serialize(CArchive& archive);

private:
	mutable std::atomic<int> refCount{0};
};

// A shared reference to an object that has AddRef and Release (IObject or CFastObject); null allowed.
template <class T> class CPtr
{
public:
	CPtr() = default;
	CPtr(std::nullptr_t) {}
	CPtr(T* object) : object(object) { addRef(); }
	CPtr(const CPtr& other) : object(other.object) { addRef(); }
	CPtr(CPtr&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
	template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	CPtr(const CPtr<U>& other) : object(other.Ptr())
	{
		addRef();
	}
	~CPtr() { release(); }

	CPtr& operator=(const CPtr& other)
	{
		CPtr(other).Swap(*this);
		return *this;
	}
	CPtr& operator=(CPtr&& other) noexcept
	{
		CPtr(std::move(other)).Swap(*this);
		return *this;
	}
	CPtr& operator=(T* other)
	{
		CPtr(other).Swap(*this);
		return *this;
	}

	T* Ptr() const { return object; }
	T* operator->() const
	{
		LOBJ_CHECK(object != nullptr);
		return object;
	}
	T& operator*() const
	{
		LOBJ_CHECK(object != nullptr);
		return *object;
	}
	explicit operator bool() const { return object != nullptr; }
	bool operator==(const CPtr& other) const { return object == other.object; }
	bool operator==(const T* other) const { return object == other; }
	bool operator==(std::nullptr_t) const { return object == nullptr; }

	void Release()
	{
		release();
		object = nullptr;
	}
	void Swap(CPtr& other) noexcept { std::swap(object, other.object); }

private:
	T* object = nullptr;

	void addRef() const
	{
		if (object != nullptr) {
			object->AddRef();
		}
	}
	void release() const
	{
		if (object != nullptr) {
			object->Release();
		}
	}
};

// Down- or cross-cast of a reference; null when the object has no such type.
template <class To, class From> CPtr<To> CheckedCast(const CPtr<From>& from)
{
	return CPtr<To>(dynamic_cast<To*>(from.Ptr()));
}

// Cast that must succeed: a failed cast is the internal error.
template <class To, class From> CPtr<To> CastOrFail(const CPtr<From>& from)
{
	To* result = dynamic_cast<To*>(from.Ptr());
	LOBJ_CHECK(result != nullptr || from.Ptr() == nullptr);
	return CPtr<To>(result);
}

class CFastObject
{
public:
	CFastObject() = default;
	CFastObject(const CFastObject&) {}
	CFastObject& operator=(const CFastObject&) { return *this; }
	virtual ~CFastObject() = default;

	void AddRef() const { refCount++; }
	void Release() const
	{
		if (--refCount == 0) {
			delete this;
		}
	}
	int RefCount() const { return refCount; }

private:
	mutable int refCount = 0;
};

// A shared body copied on the first write while shared. T derives from CFastObject (or IObject) and
// is copy-constructible; `CopyOnWrite` returns a body that this pointer alone holds.
template <class T> class CCopyOnWritePtr
{
public:
	CCopyOnWritePtr() = default;
	explicit CCopyOnWritePtr(T* body) : body(body) {}

	const T* Ptr() const { return body.Ptr(); }
	const T* operator->() const { return body.operator->(); }
	const T& operator*() const { return *body; }
	explicit operator bool() const { return body != nullptr; }
	bool IsShared() const { return body != nullptr && body->RefCount() > 1; }

	T* CopyOnWrite()
	{
		LOBJ_CHECK(body != nullptr);
		if (body->RefCount() > 1) {
			body = CPtr<T>(new T(*body));
		}
		return body.Ptr();
	}
	void Release() { body.Release(); }

private:
	CPtr<T> body;
};

} // namespace LObj
