/*
 * Reads the tags and durations of MP3 files on one worker thread, which starts with the first
 * request. It takes paths in the order they came and passes each file's facts to a callback. Stop
 * empties the queue, then wakes and joins the worker.
 */
#include "console/Mp3FactsReader.h"

#include <utility>

#include "mpeg/duration.h"

CMp3FactsReader::CMp3FactsReader(Done done) : done_(std::move(done)) {}

CMp3FactsReader::~CMp3FactsReader() {
    Stop();
}

void CMp3FactsReader::Read(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return;
    paths_.push_back(path);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void CMp3FactsReader::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        paths_.clear();
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void CMp3FactsReader::Run() {
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !paths_.empty() || quit_; });
            if (quit_) return;
            path = std::move(paths_.front());
            paths_.pop_front();
        }
        Mp3Tags tags;
        ReadMp3Tags(path.c_str(), &tags);
        Mp3Duration duration;
        // A file whose duration cannot be measured reports a length of 0; the tags are passed on
        // as ReadMp3Tags left them.
        const int64_t lengthUs =
            MeasureMp3Duration(path.c_str(), &duration) ? duration.milliseconds * 1000 : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A stop that came during the read drops this file's result, and the callback is not
            // called.
            if (quit_) return;
        }
        done_(path, tags, lengthUs);
    }
}
