// The one place tunePorter's messages and statistics lines are written, all
// to the standard error stream. The code that meets a failure reports it here
// once, with its fixed text; callers only pass the -1 on.
#pragma once

// Prints a failure message and returns -1, so that a failing step can end
// with `return fail(...)`.
[[gnu::format(printf, 1, 2)]] int fail(const char* format, ...);

// Prints a statistics line when `verbosity` is at least `level` (2 for the
// statistics of -V).
[[gnu::format(printf, 2, 3)]] void statistic(int level, const char* format, ...);

// Prints a message whatever the verbosity.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);
