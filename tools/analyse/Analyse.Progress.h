#pragma once
// A progress line on standard error for long work (done / total, rate, time left), redrawn in place;
// only when standard error is a terminal, so that logs and pipes get none of it.

#include <chrono>
#include <cstddef>
#include <string>

namespace Analyse {

class CProgressLine
{
public:
	// What is counted, as "duplicates: reading images", and how many there are.
	CProgressLine(std::string what, size_t total);
	~CProgressLine();
	CProgressLine(const CProgressLine&) = delete;
	CProgressLine& operator=(const CProgressLine&) = delete;

	// So many are done (called before each piece of work and once after the last).
	void Done(size_t done);
	// A stage that is not counted, shown in place of the count ("building the search index").
	void Stage(const std::string& stage);
	// Erases the line, so that other output can reach the terminal; the next Done draws it again.
	void Clear();

private:
	const bool shown;
	const std::string what;
	const size_t total;
	std::chrono::steady_clock::time_point start;
	std::chrono::steady_clock::time_point lastDrawn;
	bool drawn = false;

	void draw(const std::string& text);
};

} // namespace Analyse
