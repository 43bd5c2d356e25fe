// A diagnostic log: lines collected in one process-wide buffer and written in
// one burst to the debug output channel (NorvDebugOutput). It writes no file.
#pragma once

#include "norvcore/export.h"

// Every function may be called from any thread; each holds one process-wide
// lock for its whole work, so the entries of one call never interleave with
// another thread's. The bool of every Add form and of AddTime only decides
// whether a line feed follows as an entry of its own; entries are not
// separated otherwise.
class NORVCORE_API NorvLog {
  public:
    NorvLog() = delete;

    // Empties the buffer and appends the separator line (44 "=" and a line feed).
    static void Start();
    // Appends the local time as "Time: YYYY-MM-DD hh:mm:ss".
    static void AddTime(bool newline);
    // Appends a copy of text; a null text appends an empty entry.
    static void Add(const wchar_t* text, bool newline);
    // Appends the number in decimal.
    static void Add(int value, bool newline);
    static void Add(long value, bool newline);
    // Appends the number with two decimals, padded with spaces to five
    // characters (3.14159 as " 3.14").
    static void Add(double value, bool newline);
    // Writes the separator line, every entry in order and the separator line
    // again, each as one write; then empties the buffer.
    static void Output();
};
