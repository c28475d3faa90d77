// CDesktopBus: the player on the session bus. It claims the name org.mpris.MediaPlayer2.orvane,
// which makes the program a single instance: a later start hands its files to the window that
// holds the name, raises it and ends. The holder serves the media player interfaces
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player) for media keys and sound applets,
// and org.orvane.Orvane for the files of later starts. Every request goes to a PlayerControl; what
// it answers and signals comes from what the player last said plays (it keeps no timer and reads
// no device).
#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "app/PlayerControl.h"

class CDesktopBus : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.orvane";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* kOrvaneInterface = "org.orvane.Orvane";
    // A position that moved by more than this beyond the time that passed has been sought.
    static constexpr int64_t kJumpUs = 500'000;

    enum class Claim {
        Serving,     // this program holds the name: serve once the window exists
        HandedOver,  // another instance holds it and has taken the files: end this one
        Refused,     // another instance holds it and took nothing it was given: end with an error
        NoBus,       // no session bus (or the name could not be had): run alone
    };

    explicit CDesktopBus(QDBusConnection bus = QDBusConnection::sessionBus());
    ~CDesktopBus() override;

    // Claims the name. When another instance holds it, gives it `discImage` (when not empty) and
    // `files` (absolute paths, as the file system's bytes) and asks it to raise its window; what
    // it refused is said on this program's terminal. Says on the terminal, in one line, why the
    // bus is not used.
    Claim ClaimName(const QByteArrayList& files, const QString& discImage = {});
    // Starts answering requests with `control`. Files handed over before this are added now.
    void Serve(PlayerControl control);

    // Properties of the media player interfaces as a client reads them.
    QVariantMap RootProperties() const;
    QVariantMap PlayerProperties() const;

    // Requests of the interfaces.
    void Raise();
    void Quit();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(int64_t offsetUs);
    void SetPosition(const QString& trackId, int64_t positionUs);
    void SetVolume(double volume);
    AddResult AddFiles(const QByteArrayList& files);
    // MPRIS OpenUri: empty when the file was taken, else why not.
    QString OpenUri(const QString& uri);
    QDBusConnection Connection() const { return bus_; }
    QString LoadDiscImage(const QString& path);

  private:
    NowPlaying Now() const;
    static QVariantMap Metadata(const NowPlaying& now);
    void SeekTo(std::function<int64_t(const NowPlaying&)> target);
    QVariantMap PlayerProperties(const NowPlaying& now) const;
    // What plays, as the player has just said it: compared with what the bus last announced,
    // and what changed is signalled.
    void Announce(const NowPlaying& now);
    void AnnouncePosition(const NowPlaying& now);
    void SendSeeked(int64_t positionUs);
    void Run(const std::function<void()>& request);

    QDBusConnection bus_;
    PlayerControl control_;
    bool serving_ = false;
    bool registered_ = false;
    bool raisePending_ = false;
    QVariantMap lastPlayer_;  // properties last announced
    // The position last announced, of which track, and whether it played then.
    QString lastTrack_;
    int32_t lastTransport_ = kStopped;
    int64_t lastPositionUs_ = 0;
    QElapsedTimer positionClock_;
    uint64_t seekeds_ = 0;  // Seeked signals sent
};
