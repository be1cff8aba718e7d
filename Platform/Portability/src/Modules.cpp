#include <Portability/LastError.h>
#include <Portability/Resources.h>

#include <dlfcn.h>
#include <sys/auxv.h>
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
	if (module == executableModule()) {
		char path[PATH_MAX];
		const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
		return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
	}
	Dl_info info{};
	if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) {
		return {};
	}
	return info.dli_fname;
}

// File paths are UTF-8; each byte sequence becomes its code points (invalid bytes are kept as they
// are, one character each).
std::wstring widePath(const std::string& path)
{
	std::wstring result;
	const char* next = path.data();
	const char* const end = path.data() + path.size();
	while (next < end) {
		const unsigned char lead = static_cast<unsigned char>(*next);
		int length = lead < 0x80    ? 1
		             : lead >= 0xF8 ? 0
		             : lead >= 0xF0 ? 4
		             : lead >= 0xE0 ? 3
		             : lead >= 0xC0 ? 2
		                            : 0;
		char32_t code = length == 1 ? lead : lead & (0x7F >> length);
		bool valid = length > 0 && end - next >= length;
		for (int i = 1; valid && i < length; i++) {
			const unsigned char trail = static_cast<unsigned char>(next[i]);
			valid = (trail & 0xC0) == 0x80;
			code = (code << 6) | (trail & 0x3F);
		}
		if (!valid) {
			code = lead;
			length = 1;
		}
		result.push_back(static_cast<wchar_t>(code));
		next += length;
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
