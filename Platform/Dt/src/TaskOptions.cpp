/*
 * Keeps the options in one process-wide table behind a mutex, and turns "Name=Value" text into
 * entries of it. Text is parsed without the lock; SetOption then takes it for the write.
 */
#include <Dt/TaskOptions.h>

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace Dt {

namespace {

struct COptions
{
	std::mutex Lock;
	// The transparent comparison lets find take a string_view without building a string.
	std::map<std::string, double, std::less<>> Values;
};

COptions& options()
{
	// Created on first use, so options can be set even while other statics are being initialized.
	static COptions table;
	return table;
}

std::string_view trimmed(std::string_view text)
{
	const size_t first = text.find_first_not_of(" \t");
	if (first == std::string_view::npos) {
		return {};
	}
	return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

void SetOption(std::string_view name, double value)
{
	COptions& table = options();
	const std::lock_guard<std::mutex> guard(table.Lock);
	table.Values.insert_or_assign(std::string(name), value);
}

bool SetOptionFromText(std::string_view assignment)
{
	const size_t equals = assignment.find('=');
	if (equals == std::string_view::npos) {
		return false;
	}
	const std::string_view name = trimmed(assignment.substr(0, equals));
	const std::string_view text = trimmed(assignment.substr(equals + 1));
	double value = 0;
	// Parsing ignores the locale and stops at the first character that does not fit: "0.5x" ends
	// before the x and is refused below. "inf" and "nan" do parse, hence the finite check.
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (name.empty() || text.empty() || error != std::errc() || end != text.data() + text.size() ||
	    !std::isfinite(value)) {
		return false;
	}
	SetOption(name, value);
	return true;
}

void ClearOptions()
{
	COptions& table = options();
	const std::lock_guard<std::mutex> guard(table.Lock);
	table.Values.clear();
}

std::optional<double> FindOption(std::string_view name)
{
	COptions& table = options();
	const std::lock_guard<std::mutex> guard(table.Lock);
	const auto found = table.Values.find(name);
	return found == table.Values.end() ? std::nullopt : std::optional<double>(found->second);
}

} // namespace Dt
