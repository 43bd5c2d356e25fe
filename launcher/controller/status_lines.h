// The texts of the controller's status line and parts list, built from
// catalogue texts and event values. Numbers use a dot as decimal point
// whatever the process's locale. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

// "%.1f" of the value.
std::wstring OneDecimal(double value);

// "<text>(<number>/<total>)": a step of a counted stage.
std::wstring CountedStatus(const std::wstring& text, int64_t number, int64_t total);

// Overall percent of a download of `count` parts when the part at 0-based
// `index` stands at `percent`: index / count * 100 + percent / count, kept
// within 0..100 (0 for a value that is no number, or without parts).
double OverallPercent(int index, int count, double percent);

// The normal progress line: "<progress>: <overall>%     <speed label>: <speed>".
std::wstring ProgressLine(const std::wstring& progressLabel, double overall,
                          const std::wstring& speedLabel, const std::wstring& speed);

// The debug window's progress line for part `id` of `count`, in its fixed
// Chinese wording; the speed is shown only while the part is downloading.
std::wstring DebugProgressLine(int id, int count, const std::wstring& statusText, double percent,
                               bool downloading, const std::wstring& speed);

// "<text> <entry> (<percent>%)": extraction of an archive entry.
std::wstring UnzipStatus(const std::wstring& text, const std::wstring& entry, double percent);

// "<failed>: <reason>".
std::wstring FailureStatus(const std::wstring& failed, const std::wstring& reason);
