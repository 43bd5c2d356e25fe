// The lines norv-fetch prints while a queue runs: one line per stage change,
// per tested or joined part, per whole percent of a part's transfer (with its
// speed), and per extraction milestone. Safe to call from the queue's threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace norvfetch {

class ProgressLines {
  public:
    explicit ProgressLines(std::FILE* out) : out(out) {}

    // "stage <name>", only when the stage differs from the last one printed:
    // the queue may announce a stage twice.
    void stage(const char* name);
    // "<verb> part <index + 1>/<count>".
    void partStep(const char* verb, int64_t index, int64_t count);
    // "part <number>/<count> <percent>% <speed>", once per whole percent.
    void partProgress(int32_t number, int32_t count, double percent, const std::wstring& speed);
    // "unzip <percent>% <entry>", once per whole percent and entry.
    void unzipping(double percent, const std::wstring& entry);
    // Any other line, as given.
    void line(const std::string& text);

  private:
    void print(const std::string& text);

    std::mutex lock;
    std::FILE* out;
    std::string lastStage;
    std::map<int32_t, int> lastPercent;
    std::string lastUnzip;
};

}  // namespace norvfetch
