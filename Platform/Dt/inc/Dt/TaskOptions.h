#pragma once
// Task options: named numeric options of the whole process ("WritingType.UnknownThreshold"), set by
// the host (its --option Name=Value) and read by the analysers, which give the default they use when
// an option is not set. Nothing comes from the environment. Safe to use from any thread.

#include <concepts>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Dt {

// Sets the option, replacing an earlier value.
void SetOption(std::string_view name, double value);
// "Name=Value" with a non-empty name and a finite number as the whole value (white space around
// either is dropped); false, nothing set, for another text.
bool SetOptionFromText(std::string_view assignment);
// Forgets every option.
void ClearOptions();

std::optional<double> FindOption(std::string_view name);

// The option's value, or the default when it is not set; std::domain_error when an integral option
// holds a value that is no integer of the type.
template <class T>
requires std::integral<T> || std::floating_point<T> T GetOption(std::string_view name, T defaultValue)
{
	const std::optional<double> value = FindOption(name);
	if (!value.has_value()) {
		return defaultValue;
	}
	if constexpr (std::integral<T>) {
		// The range is checked before the conversion, which is undefined outside it: [min, max + 1),
		// both ends exact in double (powers of two), so NaN and values next to max + 1 are refused too.
		const double upper = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
		if (!(*value >= static_cast<double>(std::numeric_limits<T>::min()) && *value < upper) ||
		    static_cast<double>(static_cast<T>(*value)) != *value) {
			throw std::domain_error("the task option " + std::string(name) + " is not an integer");
		}
		return static_cast<T>(*value);
	} else {
		return static_cast<T>(*value);
	}
}

} // namespace Dt
