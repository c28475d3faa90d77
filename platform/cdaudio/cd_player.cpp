#include "cd_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cdaudio/cue_sheet.h"

namespace orvane::cdaudio {

namespace {

constexpr uint64_t kBytesPerSecond = 44100 * 4;
constexpr uint64_t kFramesPerSector = kRawSectorBytes / 4;

}  // namespace

struct CdPlayer::Session {
    audio::SoundOutput* out = nullptr;
    audio::StreamId stream = audio::kNoStream;
    std::unique_ptr<SectorReader> reader;
    Options options;
    int32_t fromLsn = 0;
    int32_t endLsn = 0;     // where the play was started to end
    int32_t stopAtLsn = 0;  // where it ends now: at most endLsn
    std::thread thread;

    // Never held by the thread while it reads or writes; the output never calls back into it.
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool stop = false;
    bool paused = false;
    bool ended = false;     // the stream has been given up, by the thread or by Stop
    uint64_t endHeard = 0;  // frames of the stream heard in the end, as End() gave them
    bool finished = false;  // the thread is done
};

CdPlayer::CdPlayer(audio::SoundOutput& output) : output_(output) {}

CdPlayer::~CdPlayer() {
    Stop();
}

bool CdPlayer::Start(std::unique_ptr<SectorReader> reader, int32_t fromLsn, int32_t endLsn,
                     Options options) {
    Forget();
    auto s = std::make_shared<Session>();
    s->out = &output_;
    s->options = options;
    s->options.blockSectors = std::max(1, options.blockSectors);
    s->options.blocks = std::max(1, options.blocks);
    const size_t queueBytes = static_cast<size_t>(s->options.blocks) *
                              static_cast<size_t>(s->options.blockSectors) * kRawSectorBytes;
    s->stream = output_.Begin(audio::PcmFormat{2, 44100, 16}, queueBytes);
    if (s->stream == audio::kNoStream) return false;
    s->reader = std::move(reader);
    s->fromLsn = fromLsn;
    s->endLsn = std::max(fromLsn, endLsn);
    s->stopAtLsn = s->endLsn;
    session_ = s;
    s->thread = std::thread(&CdPlayer::Run, s);
    return true;
}

// The playing thread: reads and writes until the end (the output's queue holds it back), then
// lets what is queued play out. A stop ends the stream under it, which makes the write or the
// drain return at once. Once stopped, the thread no longer touches the output: a read that
// outlasted the stop timeout may return after the output's owner has gone.
void CdPlayer::Run(std::shared_ptr<Session> s) {
    const int32_t blockSectors = s->options.blockSectors;
    std::vector<uint8_t> pcm(static_cast<size_t>(blockSectors) * kRawSectorBytes);
    int32_t next = s->fromLsn;
    bool playOut = false;
    for (;;) {
        int32_t end = 0;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->stop) break;
            end = std::max(next, s->stopAtLsn);
        }
        const int32_t n = std::min(blockSectors, end - next);
        // At the end, or the disc has gone: what is queued plays out.
        const bool read = n > 0 && s->reader->Read(next, n, pcm.data());
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->stop) break;
        }
        if (!read) {
            playOut = true;
            break;
        }
        // False once the stream is ended (a stop, another source) or the output failed.
        if (!s->out->Write(s->stream, pcm.data(), static_cast<size_t>(n) * kRawSectorBytes)) break;
        next += n;
    }
    if (playOut) s->out->Drain(s->stream);
    EndStream(*s);
    s->reader.reset();
    std::lock_guard<std::mutex> lock(s->mutex);
    s->finished = true;
    s->finishedChanged.notify_all();
}

// Gives the output up once; what End() says was heard stays the position. (A stream that
// another source has taken since still has its count from the output.)
void CdPlayer::EndStream(Session& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ended) return;
    s.endHeard = s.out->End(s.stream).heardFrames;
    s.ended = true;
}

uint64_t CdPlayer::HeardFrames(Session& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ended ? s.endHeard : s.out->HeardFrames(s.stream);
}

// The output holds its queue and the position stands still; the thread goes on reading until
// the queue is full.
void CdPlayer::Pause() {
    if (!session_) return;
    Session& s = *session_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.paused || s.ended) return;
    s.paused = true;
    s.out->Pause(s.stream);
}

void CdPlayer::Resume() {
    if (!session_) return;
    Session& s = *session_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.paused) return;
    s.paused = false;
    if (!s.ended) s.out->Resume(s.stream);
}

void CdPlayer::SetEnd(int32_t endLsn) {
    if (!session_) return;
    std::lock_guard<std::mutex> lock(session_->mutex);
    session_->stopAtLsn = std::min(session_->endLsn, endLsn);
}

void CdPlayer::Stop() {
    if (!session_ || !session_->thread.joinable()) return;
    Session& s = *session_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    // The sound stops here, whatever the thread is doing.
    EndStream(s);
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool done = s.finishedChanged.wait_for(
        lock, std::chrono::milliseconds(s.options.stopTimeoutMs), [&] { return s.finished; });
    lock.unlock();
    // A thread held up in a read finishes by itself: it owns what it uses.
    if (done)
        s.thread.join();
    else
        s.thread.detach();
}

void CdPlayer::Reap() {
    if (!session_ || !session_->thread.joinable()) return;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(session_->mutex);
        finished = session_->finished;
    }
    if (finished) session_->thread.join();
}

CdPlayer::State CdPlayer::GetState() {
    Reap();
    if (!session_ || !session_->thread.joinable()) return State::Idle;
    std::lock_guard<std::mutex> lock(session_->mutex);
    if (session_->stop) return State::Idle;
    return session_->paused ? State::Paused : State::Playing;
}

bool CdPlayer::PositionMs(uint32_t& ms) {
    if (!session_) return false;
    const auto start = static_cast<uint64_t>(session_->fromLsn + 150) * kRawSectorBytes;
    ms = static_cast<uint32_t>((start + HeardFrames(*session_) * 4) * 1000 / kBytesPerSecond);
    return true;
}

bool CdPlayer::PositionLsn(int32_t& lsn) {
    if (!session_) return false;
    lsn = session_->fromLsn + static_cast<int32_t>(HeardFrames(*session_) / kFramesPerSector);
    return true;
}

void CdPlayer::Forget() {
    Stop();
    session_.reset();
}

}  // namespace orvane::cdaudio
