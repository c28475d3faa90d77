/*
 * Loads MIDI files on one worker thread, which starts with the first request, and hands each
 * result to a callback with the ticket it was requested with. Only the latest request counts: a
 * new one overwrites the waiting path and cancels any read under way. Stop cancels, wakes and
 * joins the thread.
 */
#include "console/MidiReader.h"

#include <utility>

CMidiReader::CMidiReader(const CMidiMciDevice& device, Done done)
    : device_(device), done_(std::move(done)) {}

CMidiReader::~CMidiReader() {
    Stop();
}

void CMidiReader::Read(uint64_t ticket, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return;
    ticket_ = ticket;
    path_ = path;
    waiting_ = true;
    // The running read watches cancel_, and the worker checks it again after the read, so the
    // older result is dropped.
    if (reading_) cancel_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void CMidiReader::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        waiting_ = false;
        cancel_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void CMidiReader::Run() {
    for (;;) {
        uint64_t ticket = 0;
        std::string path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return waiting_ || quit_; });
            if (quit_) return;
            ticket = ticket_;
            path = std::move(path_);
            waiting_ = false;
            reading_ = true;
            // cancel_ is cleared under the lock before the read, so a cancel meant for an earlier
            // request cannot stop this one.
            cancel_ = false;
        }
        std::shared_ptr<const orvane::midi::MidiFile> file;
        const int32_t error = device_.Read(path, file, &cancel_);
        {
            // A stop or a newer request while the file was read: nobody waits for it any more,
            // whether the read gave up or got to its end first.
            std::lock_guard<std::mutex> lock(mutex_);
            reading_ = false;
            if (quit_) return;
            if (cancel_) continue;
        }
        // The callback runs on the worker thread outside the lock, so it may call Read again
        // without deadlocking.
        done_(ticket, error, std::move(file));
    }
}
