// Reads MIDI files for the sequencer on a thread of its own, so that a large file never holds the
// console's thread. Requests are read one after another; a newer request replaces one that has
// not begun, and makes one under way give up (its result is not given). Each other result goes
// to `done`, on the reader's thread, with the request's ticket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/MciDevices.h"

class CMidiReader {
  public:
    using Done = std::function<void(uint64_t ticket, int32_t error,
                                    std::shared_ptr<const orvane::midi::MidiFile> file)>;

    // `device` reads (its Read touches nothing of the device); it must outlive the reader.
    CMidiReader(const CMidiMciDevice& device, Done done);
    ~CMidiReader();
    CMidiReader(const CMidiReader&) = delete;
    CMidiReader& operator=(const CMidiReader&) = delete;

    void Read(uint64_t ticket, const std::string& path);
    // Forgets a request not yet begun, makes a read under way give up and ends the thread; no
    // result is given after it returns.
    void Stop();

  private:
    void Run();

    const CMidiMciDevice& device_;
    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool waiting_ = false;  // a request waits
    bool reading_ = false;  // the thread reads a request
    bool quit_ = false;
    // Tells the read under way to give up: set under mutex_ by a stop or a newer request,
    // cleared under it when the thread takes a request.
    std::atomic<bool> cancel_{false};
    uint64_t ticket_ = 0;
    std::string path_;
    std::thread thread_;
};
