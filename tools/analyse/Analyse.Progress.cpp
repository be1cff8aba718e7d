/*
 * Draws one status line on standard error and rewrites it in place with a carriage return. Done
 * composes the count, rate and time, Stage passes free text, and both go through draw, which
 * records when the line was last written and that it is on screen. Those two values drive the
 * throttling in Done, the erasing in Clear and the closing newline in the destructor.
 */
#include "Analyse.Progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace Analyse {

namespace {

// Redraws no more often than this, so that a fast count costs no terminal time.
constexpr std::chrono::milliseconds redrawInterval(100);

std::string duration(double seconds)
{
	// Rounds to the nearest second before the unit is chosen, so 59.6 gives "1 min 00 s" and not
	// "60 s".
	const long whole = static_cast<long>(seconds + 0.5);
	char text[32];
	if (whole >= 3600) {
		std::snprintf(text, sizeof(text), "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
	} else if (whole >= 60) {
		std::snprintf(text, sizeof(text), "%ld min %02ld s", whole / 60, whole % 60);
	} else {
		std::snprintf(text, sizeof(text), "%ld s", whole);
	}
	return text;
}

} // namespace

CProgressLine::CProgressLine(std::string what, size_t total)
    : shown(isatty(STDERR_FILENO) == 1), what(std::move(what)), total(total),
      start(std::chrono::steady_clock::now())
{
}

CProgressLine::~CProgressLine()
{
	// Ends the line so that later output starts on a fresh one; after Clear there is nothing to
	// end.
	if (drawn) {
		std::fputs("\n", stderr);
	}
}

void CProgressLine::Done(size_t done)
{
	if (!shown) {
		return;
	}
	const auto now = std::chrono::steady_clock::now();
	// The first draw and the final count skip the throttle, so the finished total is shown however
	// fast the work was.
	if (drawn && done < total && now - lastDrawn < redrawInterval) {
		return;
	}
	const double seconds = std::chrono::duration<double>(now - start).count();
	// Zero means no rate is known yet, which also keeps the division for the time left away from
	// zero.
	const double rate = done > 0 && seconds > 0 ? static_cast<double>(done) / seconds : 0;
	char text[96];
	std::snprintf(text, sizeof(text), "%zu / %zu", done, total);
	std::string line = text;
	if (rate > 0) {
		std::snprintf(text, sizeof(text), ", %.1f a second", rate);
		line += text;
	}
	// With 50 of 200 done after 10 seconds the rate is 5 and the line ends in "30 s left"; once
	// finished it gives the elapsed time instead.
	if (done < total && rate > 0) {
		line += ", " + duration(static_cast<double>(total - done) / rate) + " left";
	} else if (done >= total) {
		line += ", " + duration(seconds);
	}
	draw(line);
}

void CProgressLine::Stage(const std::string& stage)
{
	if (shown) {
		draw(stage);
	}
}

void CProgressLine::Clear()
{
	if (drawn) {
		std::fputs("\r\033[K", stderr);
		std::fflush(stderr);
		drawn = false;
	}
}

void CProgressLine::draw(const std::string& text)
{
	// Back to the line's start, the text, and the rest of the old line cleared.
	std::fprintf(stderr, "\r%s: %s\033[K", what.c_str(), text.c_str());
	std::fflush(stderr);
	lastDrawn = std::chrono::steady_clock::now();
	drawn = true;
}

} // namespace Analyse
