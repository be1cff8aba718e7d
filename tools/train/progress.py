"""A progress line on standard error for long work (done / total, rate, time left), redrawn in place,
as the host tool draws its own; only when standard error is a terminal, so that logs and pipes get
none of it."""

import sys
import time

# Redraws no more often than this, so that a fast count costs no terminal time.
REDRAW_SECONDS = 0.1


def duration(seconds):
    whole = int(seconds + 0.5)
    if whole >= 3600:
        return f"{whole // 3600} h {whole % 3600 // 60:02d} min"
    if whole >= 60:
        return f"{whole // 60} min {whole % 60:02d} s"
    return f"{whole} s"


class ProgressLine:
    """What is counted ("evaluate: fast on pages") and how many there are; done(n) before each piece
    and once after the last; clear() before other output to the terminal; close() at the end."""

    def __init__(self, what, total, stream=None):
        self.stream = stream or sys.stderr
        self.shown = self.stream.isatty()
        self.what, self.total = what, total
        self.started = time.monotonic()
        self.drawn_at = None

    def done(self, done):
        if not self.shown:
            return
        now = time.monotonic()
        if self.drawn_at is not None and done < self.total and now - self.drawn_at < REDRAW_SECONDS:
            return
        seconds = now - self.started
        rate = done / seconds if done > 0 and seconds > 0 else 0
        text = f"{done} / {self.total}"
        if rate > 0:
            text += f", {rate:.1f} a second"
        if done < self.total and rate > 0:
            text += f", {duration((self.total - done) / rate)} left"
        elif done >= self.total:
            text += f", {duration(seconds)}"
        # Back to the line's start, the text, and the rest of the old line cleared.
        self.stream.write(f"\r{self.what}: {text}\033[K")
        self.stream.flush()
        self.drawn_at = now

    def clear(self):
        if self.drawn_at is not None:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self.drawn_at = None

    def close(self):
        if self.drawn_at is not None:
            self.stream.write("\n")
            self.stream.flush()
            self.drawn_at = None
