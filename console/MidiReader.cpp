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
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void CMidiReader::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        waiting_ = false;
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
        }
        std::shared_ptr<const orvane::midi::MidiFile> file;
        const int32_t error = device_.Read(path, file);
        {
            // A stop while the file was read: nobody waits for it any more.
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) return;
        }
        done_(ticket, error, std::move(file));
    }
}
