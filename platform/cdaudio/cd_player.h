// Digital playback of CD audio: a thread reads sectors ahead and writes them as PCM into the
// shared sound output; the position is what the output has heard of the stream.
//
// One player serves one device. Start, Pause, Resume, Stop and the queries run on the caller's
// thread and never wait for a sector: Stop ends the stream at once and waits only for the thread
// to notice; when a read keeps it longer than the stop timeout the thread is left to finish by
// itself.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/sound_output.h"
#include "platform/cdaudio/cdaudio.h"

namespace orvane::cdaudio {

// Where the sectors come from. Read is called on the player's thread only.
class SectorReader {
  public:
    virtual ~SectorReader() = default;
    // Fills `count` sectors from `lsn` on with 16-bit little-endian stereo PCM (2352 bytes each).
    // Sectors that cannot be read are silence. False ends the playback (the disc has gone).
    virtual bool Read(int32_t lsn, int32_t count, uint8_t* pcm) = 0;
};

class CdPlayer {
  public:
    struct Options {
        int32_t blockSectors = 4;  // sectors read and written at a time (53 ms)
        int32_t blocks = 4;        // the output queues at most blocks * blockSectors sectors
        int32_t stopTimeoutMs = 2000;
    };
    enum class State { Idle, Playing, Paused };

    // Plays through `output`, the process's one, which must outlive the player.
    explicit CdPlayer(audio::SoundOutput& output);
    ~CdPlayer();
    CdPlayer(const CdPlayer&) = delete;
    CdPlayer& operator=(const CdPlayer&) = delete;

    // Stops what plays, then plays sectors [fromLsn, endLsn) as a new stream on the output.
    // Returns false when the output cannot be opened (nothing plays then).
    bool Start(std::unique_ptr<SectorReader> reader, int32_t fromLsn, int32_t endLsn,
               Options options);
    bool Start(std::unique_ptr<SectorReader> reader, int32_t fromLsn, int32_t endLsn) {
        return Start(std::move(reader), fromLsn, endLsn, Options{});
    }
    void Pause();
    void Resume();
    // Moves the end of the playback under way to `endLsn` (at most the end it was started
    // with). Sectors already written still play; nothing after the end is read.
    void SetEnd(int32_t endLsn);
    // Ends the playback: the stream is ended and the thread gone when it returns (unless a read
    // outlasts the stop timeout). The position stays where the sound stopped.
    void Stop();

    // Idle once the end is reached (the thread is then joined) or after Stop.
    State GetState();
    // What is being heard (or where the sound stopped), in ms on the disc's time line and as a
    // sector. False when nothing has been started since the last Forget.
    bool PositionMs(uint32_t& ms);
    bool PositionLsn(int32_t& lsn);
    // Drops the position kept after the end (a new disc).
    void Forget();

  private:
    struct Session;
    static void Run(std::shared_ptr<Session> session);
    static void EndStream(Session& s);
    static uint64_t HeardFrames(Session& s);
    void Reap();

    audio::SoundOutput& output_;
    std::shared_ptr<Session> session_;
};

}  // namespace orvane::cdaudio
