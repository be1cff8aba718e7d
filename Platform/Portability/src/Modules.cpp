/*
 * Answers module queries from the dynamic loader, with a module's handle being the base address at
 * which it is mapped. Addresses are turned into handles by dladdr, and handles into paths by the
 * same call, except for the executable, whose path comes from /proc/self/exe. Failures return null
 * or 0 and leave the reason in the last error.
 */
#include <Portability/LastError.h>
#include <Portability/Resources.h>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

HMODULE moduleOfAddress(const void* address)
{
	Dl_info info{};
	if (address == nullptr || dladdr(address, &info) == 0) {
		return nullptr;
	}
	return info.dli_fbase;
}

HMODULE executableModule()
{
	// The executable's program headers lie inside its first mapping.
	return moduleOfAddress(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

std::string modulePath(HMODULE module)
{
	// dladdr may report the executable under the name it was started with, so the kernel's link
	// gives the real path; readlink adds no terminator, hence the explicit length.
	if (module == executableModule()) {
		char path[PATH_MAX];
		const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
		return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
	}
	Dl_info info{};
	// dladdr accepts an address anywhere inside a module; comparing the base refuses a value that
	// is not itself a module handle.
	if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) {
		return {};
	}
	return info.dli_fname;
}

// File paths are UTF-8; a byte that does not decode becomes U+FFFD.
std::wstring widePath(const std::string& path)
{
	std::wstring result;
	const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
	const int32_t length = static_cast<int32_t>(path.size());
	for (int32_t i = 0; i < length;) {
		UChar32 code = 0;
		U8_NEXT(bytes, i, length, code);
		result.push_back(static_cast<wchar_t>(code < 0 ? 0xFFFD : code));
	}
	return result;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR name)
{
	if (name != nullptr) {
		SetLastError(ERROR_MOD_NOT_FOUND);
		return nullptr;
	}
	return executableModule();
}

// With the from-address flag, name is an address inside the wanted module, not text.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module)
{
	if (module == nullptr) {
		SetLastError(ERROR_INVALID_PARAMETER);
		return 0;
	}
	*module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0 ? moduleOfAddress(name)
	                                                                : GetModuleHandleW(name);
	if (*module == nullptr) {
		SetLastError(ERROR_MOD_NOT_FOUND);
		return 0;
	}
	return 1;
}

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size)
{
	const std::string path = modulePath(module != nullptr ? module : executableModule());
	if (path.empty()) {
		SetLastError(ERROR_MOD_NOT_FOUND);
		return 0;
	}
	if (buffer == nullptr || size == 0) {
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return 0;
	}
	const std::wstring wide = widePath(path);
	// The terminator needs room too: a 10-character path with size 10 is cut to 9 characters and
	// returns 10, whereas size 11 returns 10 with ERROR_SUCCESS.
	if (wide.size() >= size) {
		std::wmemcpy(buffer, wide.data(), size - 1);
		buffer[size - 1] = L'\0';
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return size;
	}
	std::wmemcpy(buffer, wide.data(), wide.size());
	buffer[wide.size()] = L'\0';
	SetLastError(ERROR_SUCCESS);
	return static_cast<DWORD>(wide.size());
}
