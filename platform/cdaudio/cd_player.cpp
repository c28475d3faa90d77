#include "cd_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cdaudio/cdaudio.h"
#include "platform/cdaudio/cue_sheet.h"

namespace orvane::cdaudio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kBytesPerSecond = 44100 * 4;
// The sound device takes PCM in buffers of 2048 frames (46 ms): a buffer handed over at time T
// sounds from T to T + 46 ms.
constexpr uint64_t kDeviceBufferBytes = 2048 * 4;

}  // namespace

struct CdPlayer::Session {
    std::unique_ptr<audio::AudioOut> out;
    std::unique_ptr<SectorReader> reader;
    Options options;
    int32_t fromLsn = 0;
    int32_t endLsn = 0;     // where the play was started to end
    int32_t stopAtLsn = 0;  // where it ends now: at most endLsn
    std::vector<uint8_t> pcm;
    std::unique_ptr<audio::AudioBlock[]> blocks;
    std::thread thread;

    // Guards the output against Pause and Resume on the caller's thread while the playing
    // thread closes it. Never held together with `mutex`, which completions take.
    std::mutex outMutex;
    bool outClosed = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool paused = false;
    Clock::time_point pausedAt;  // while paused: the position stands still from here
    bool finished = false;
    int32_t queued = 0;  // blocks written and not yet played
    uint64_t finalPlayed = 0;
    // What the output had played when a block last completed, and when.
    bool marked = false;
    uint64_t markPlayed = 0;
    Clock::time_point markTime;

    static void OnAudio(audio::AudioOut* out, audio::AudioMessage message, void* instance,
                        audio::AudioBlock*) {
        if (message != audio::kAudioDone) return;
        auto* s = static_cast<Session*>(instance);
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            --s->queued;
            s->marked = true;
            s->markPlayed = out->PlayedBytes();
            s->markTime = Clock::now();
        }
        s->changed.notify_all();
    }
};

CdPlayer::CdPlayer(AudioOutFactory factory) : factory_(std::move(factory)) {}

CdPlayer::~CdPlayer() {
    Stop();
}

bool CdPlayer::Start(std::unique_ptr<SectorReader> reader, int32_t fromLsn, int32_t endLsn,
                     Options options) {
    Forget();
    auto s = std::make_shared<Session>();
    s->out = factory_ ? factory_() : nullptr;
    if (!s->out) return false;
    const audio::PcmFormat format{2, 44100, 16};
    if (s->out->Open(format, &Session::OnAudio, s.get()) != audio::kAudioOk) return false;
    s->reader = std::move(reader);
    s->options = options;
    s->options.blockSectors = std::max(1, options.blockSectors);
    s->options.blocks = std::max(2, options.blocks);
    s->fromLsn = fromLsn;
    s->endLsn = std::max(fromLsn, endLsn);
    s->stopAtLsn = s->endLsn;
    const size_t blockBytes = static_cast<size_t>(s->options.blockSectors) * kRawSectorBytes;
    s->pcm.resize(blockBytes * static_cast<size_t>(s->options.blocks));
    s->blocks = std::make_unique<audio::AudioBlock[]>(static_cast<size_t>(s->options.blocks));
    for (int32_t i = 0; i < s->options.blocks; ++i) {
        s->blocks[i].data = s->pcm.data() + blockBytes * static_cast<size_t>(i);
        s->out->Prepare(&s->blocks[i]);
    }
    session_ = s;
    s->thread = std::thread(&CdPlayer::Run, s);
    return true;
}

// The playing thread: keeps up to `blocks` blocks queued until the end, then lets them play out.
void CdPlayer::Run(std::shared_ptr<Session> s) {
    int32_t next = s->fromLsn;
    int32_t limit = s->endLsn;  // comes down when the disc goes
    int32_t end = limit;
    int32_t slot = 0;
    const Options& o = s->options;
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] {
            end = std::min(limit, std::max(next, s->stopAtLsn));
            return s->stop || (next >= end && s->queued == 0) ||
                   (!s->paused && next < end && s->queued < o.blocks);
        });
        if (s->stop || next >= end) break;
        lock.unlock();
        // Blocks complete in the order they were written, so with fewer than all queued the
        // next one in turn is free.
        audio::AudioBlock& block = s->blocks[slot];
        const int32_t n = std::min(o.blockSectors, end - next);
        const bool read = s->reader->Read(next, n, block.data);
        lock.lock();
        if (!read) {
            limit = next;  // the disc has gone: what is queued plays out
            continue;
        }
        if (s->stop) break;
        ++s->queued;
        lock.unlock();
        block.length = static_cast<uint32_t>(n) * kRawSectorBytes;
        const bool written = s->out->Write(&block) == audio::kAudioOk;
        lock.lock();
        if (!written) {
            --s->queued;
            limit = next;
            continue;
        }
        next += n;
        slot = (slot + 1) % o.blocks;
    }
    lock.unlock();
    {
        std::lock_guard<std::mutex> guard(s->outMutex);
        s->out->Close();
        s->outClosed = true;
    }
    s->reader.reset();
    // The output goes with the thread; what it played stays for the position.
    lock.lock();
    s->finalPlayed = s->out->PlayedBytes();
    std::unique_ptr<audio::AudioOut> out = std::move(s->out);
    s->finished = true;
    s->changed.notify_all();
    lock.unlock();
    out.reset();
}

// The thread stops queueing, and the output stops taking from its queue at once: what is queued
// waits for the resume instead of playing out.
void CdPlayer::Pause() {
    if (!session_) return;
    Session& s = *session_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.paused) return;
        s.paused = true;
        s.pausedAt = Clock::now();
    }
    std::lock_guard<std::mutex> guard(s.outMutex);
    if (!s.outClosed) s.out->Pause();
}

void CdPlayer::Resume() {
    if (!session_) return;
    Session& s = *session_;
    {
        // No block completes while the output is paused, so the last mark moves on by the time
        // the pause lasted and the position goes on from where it stood.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.paused) return;
        s.paused = false;
        s.markTime += Clock::now() - s.pausedAt;
    }
    {
        std::lock_guard<std::mutex> guard(s.outMutex);
        if (!s.outClosed) s.out->Restart();
    }
    s.changed.notify_all();
}

void CdPlayer::SetEnd(int32_t endLsn) {
    if (!session_) return;
    {
        std::lock_guard<std::mutex> lock(session_->mutex);
        session_->stopAtLsn = std::min(session_->endLsn, endLsn);
    }
    session_->changed.notify_all();
}

void CdPlayer::Stop() {
    if (!session_ || !session_->thread.joinable()) return;
    std::unique_lock<std::mutex> lock(session_->mutex);
    session_->stop = true;
    session_->changed.notify_all();
    const bool done =
        session_->changed.wait_for(lock, std::chrono::milliseconds(session_->options.stopTimeoutMs),
                                   [&] { return session_->finished; });
    lock.unlock();
    // A thread held up in a read finishes by itself: it owns what it uses.
    if (done)
        session_->thread.join();
    else
        session_->thread.detach();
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

// What sounds now: the last buffer the device took plays out over its own length after the
// moment it was taken, so the position moves on smoothly between the device's steps.
uint64_t CdPlayer::HeardBytes(Session& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.finished) return s.finalPlayed;
    if (!s.marked) return 0;
    const Clock::time_point now = s.paused ? s.pausedAt : Clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - s.markTime);
    const uint64_t elapsed = static_cast<uint64_t>(std::max<int64_t>(0, since.count())) *
                             kBytesPerSecond / 1000000 / 4 * 4;
    const uint64_t base = s.markPlayed - std::min(s.markPlayed, kDeviceBufferBytes);
    return std::min(s.markPlayed, base + std::min(elapsed, kDeviceBufferBytes));
}

bool CdPlayer::PositionMs(uint32_t& ms) {
    if (!session_) return false;
    const auto start = static_cast<uint64_t>(session_->fromLsn + 150) * kRawSectorBytes;
    ms = static_cast<uint32_t>((start + HeardBytes(*session_)) * 1000 / kBytesPerSecond);
    return true;
}

bool CdPlayer::PositionLsn(int32_t& lsn) {
    if (!session_) return false;
    lsn = session_->fromLsn + static_cast<int32_t>(HeardBytes(*session_) / kRawSectorBytes);
    return true;
}

void CdPlayer::Forget() {
    Stop();
    session_.reset();
}

}  // namespace orvane::cdaudio
