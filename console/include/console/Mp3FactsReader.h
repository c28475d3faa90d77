// Reads what the desktop is shown of MP3 files (their tags and their length) on a thread of its
// own, so that a long file never holds the console's thread. Files are read one after another in
// the order asked; each result goes to `done`, on the reader's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "mpeg/id3.h"

class CMp3FactsReader {
  public:
    using Done =
        std::function<void(const std::string& path, const Mp3Tags& tags, int64_t lengthUs)>;

    explicit CMp3FactsReader(Done done);
    ~CMp3FactsReader();
    CMp3FactsReader(const CMp3FactsReader&) = delete;
    CMp3FactsReader& operator=(const CMp3FactsReader&) = delete;

    void Read(const std::string& path);
    // Forgets the files not yet read, waits for the one under way and ends the thread; no result
    // is given after it returns.
    void Stop();

  private:
    void Run();

    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> paths_;
    bool quit_ = false;
    std::thread thread_;
};
