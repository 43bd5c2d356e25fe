/*
 * Turns queue callbacks into printed lines, dropping repeats by comparing with the last value
 * printed for a stage, for each part number, and for extraction. One mutex guards both that memory
 * and the output, so lines from different threads never interleave. Callers never hold the lock
 * while calling print, which takes it again.
 */
#include "progress_lines.h"

#include <algorithm>
#include <cmath>

#include "wide_text.h"

namespace norvfetch {

namespace {

// Clamps, then rounds down: 99.9 gives 99, 100.4 gives 100, -3 gives 0.
int wholePercent(double percent) {
    return static_cast<int>(std::floor(std::clamp(percent, 0.0, 100.0)));
}

}  // namespace

void ProgressLines::stage(const char* name) {
    {
        std::lock_guard guard(lock);
        // Compares the stored text with the C string by content; the lock is released before
        // print, which locks again.
        if (lastStage == name) return;
        lastStage = name;
    }
    print(std::string("stage ") + name);
}

void ProgressLines::partStep(const char* verb, int64_t index, int64_t count) {
    // `index` is zero-based and printed one-based: index 0 of 3 prints "part 1/3".
    print(std::string(verb) + " part " + std::to_string(index + 1) + "/" + std::to_string(count));
}

void ProgressLines::partProgress(int32_t number, int32_t count, double percent,
                                 const std::wstring& speed) {
    const int whole = wholePercent(percent);
    {
        std::lock_guard guard(lock);
        // A part's first report inserts its percent and prints; later reports print only when the
        // whole percent changes, each part number tracked on its own.
        auto [last, fresh] = lastPercent.try_emplace(number, whole);
        if (!fresh && last->second == whole) return;
        last->second = whole;
    }
    print("part " + std::to_string(number) + "/" + std::to_string(count) + " " +
          std::to_string(whole) + "% " + utf8Of(speed));
}

void ProgressLines::unzipping(double percent, const std::wstring& entry) {
    // The whole text is compared, so a new entry prints even at the same percent.
    const std::string text =
        "unzip " + std::to_string(wholePercent(percent)) + "% " + utf8Of(entry);
    {
        std::lock_guard guard(lock);
        if (text == lastUnzip) return;
        lastUnzip = text;
    }
    print(text);
}

void ProgressLines::line(const std::string& text) { print(text); }

// The lock covers the text, newline and flush together, so a reader of a pipe gets each line whole
// and at once.
void ProgressLines::print(const std::string& text) {
    std::lock_guard guard(lock);
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace norvfetch
