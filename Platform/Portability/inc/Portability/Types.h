#pragma once
// Win32-style types and codes of the portability layer. The calls keep Win32 semantics; wide texts
// are wchar_t (32 bits on this platform).

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;
using HMODULE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using LPCWSTR = const wchar_t*;
// BOOL results are 0 (failure) or 1 (success); no TRUE/FALSE macros, which other headers define.

struct HRSRC__;
using HRSRC = HRSRC__*;

// Security attributes of kernel objects; accepted and not enforced (every object gets the default
// security of the process).
struct _SECURITY_ATTRIBUTES
{
	DWORD nLength;
	void* lpSecurityDescriptor;
	BOOL bInheritHandle;
};
using SECURITY_ATTRIBUTES = _SECURITY_ATTRIBUTES;
static_assert(sizeof(_SECURITY_ATTRIBUTES) == 24, "callers fill nLength with 24");

// Last-error codes.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Results of WaitForSingleObject.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// A wait without time limit.
constexpr DWORD INFINITE = 0xFFFFFFFF;
