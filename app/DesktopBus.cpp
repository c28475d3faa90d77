#include "app/DesktopBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/text/printable.h"

namespace {

// A line on standard error; the names and reasons in it may come from files and arguments.
void Warn(const QString& text) {
    std::fprintf(stderr, "orvane: %s\n", orvane::text::Printable(text.toStdString()).c_str());
}

constexpr int kCallTimeoutMs = 5000;

// org.mpris.MediaPlayer2: the application.
class CRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool Fullscreen READ fullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

  public:
    explicit CRootAdaptor(CDesktopBus* bus) : QDBusAbstractAdaptor(bus), bus_(bus) {}

    bool canQuit() const { return Get("CanQuit").toBool(); }
    bool canRaise() const { return Get("CanRaise").toBool(); }
    bool fullscreen() const { return false; }
    bool canSetFullscreen() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return Get("Identity").toString(); }
    QString desktopEntry() const { return Get("DesktopEntry").toString(); }
    QStringList supportedUriSchemes() const { return Get("SupportedUriSchemes").toStringList(); }
    QStringList supportedMimeTypes() const { return Get("SupportedMimeTypes").toStringList(); }

  public slots:
    void Raise() { bus_->Raise(); }
    void Quit() { bus_->Quit(); }

  private:
    QVariant Get(const char* name) const { return bus_->RootProperties().value(name); }
    CDesktopBus* bus_;
};

// org.mpris.MediaPlayer2.Player: the transport and what plays.
class CPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

  public:
    explicit CPlayerAdaptor(CDesktopBus* bus) : QDBusAbstractAdaptor(bus), bus_(bus) {}

    QString playbackStatus() const { return Get("PlaybackStatus").toString(); }
    double rate() const { return 1.0; }
    void setRate(double) {}  // the player plays at its one rate
    QVariantMap metadata() const { return Get("Metadata").toMap(); }
    double volume() const { return Get("Volume").toDouble(); }
    void setVolume(double volume) { bus_->SetVolume(volume); }
    qlonglong position() const { return Get("Position").toLongLong(); }
    bool canGoNext() const { return Get("CanGoNext").toBool(); }
    bool canGoPrevious() const { return Get("CanGoPrevious").toBool(); }
    bool canPlay() const { return Get("CanPlay").toBool(); }
    bool canPause() const { return Get("CanPause").toBool(); }
    bool canSeek() const { return Get("CanSeek").toBool(); }
    bool canControl() const { return true; }

  public slots:
    void Next() { bus_->Next(); }
    void Previous() { bus_->Previous(); }
    void Pause() { bus_->Pause(); }
    void PlayPause() { bus_->PlayPause(); }
    void Stop() { bus_->Stop(); }
    void Play() { bus_->Play(); }
    void Seek(qlonglong offset) { bus_->Seek(offset); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        bus_->SetPosition(track.path(), position);
    }
    // A file URI joins its list, as a file of the command line would, and plays when nothing
    // plays; a URI that cannot be opened is answered with an error that says why.
    void OpenUri(const QString& uri, const QDBusMessage& message) {
        const QString problem = bus_->OpenUri(uri);
        if (problem.isEmpty()) return;
        message.setDelayedReply(true);
        bus_->Connection().send(
            message.createErrorReply(QStringLiteral("org.mpris.MediaPlayer2.Player.Error.OpenUri"),
                                     QStringLiteral("%1: %2").arg(uri, problem)));
    }

  signals:
    void Seeked(qlonglong position);

  private:
    QVariant Get(const char* name) const { return bus_->PlayerProperties().value(name); }
    CDesktopBus* bus_;
};

// org.orvane.Orvane: what a later start of the program hands over.
class COrvaneAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvane.Orvane")

  public:
    explicit COrvaneAdaptor(CDesktopBus* bus) : QDBusAbstractAdaptor(bus), bus_(bus) {}

  public slots:
    // The number of files taken; `problems` names each one refused and why. The names are the
    // file system's bytes, so that one that is not UTF-8 is found.
    int AddFiles(const QByteArrayList& files, QStringList& problems) {
        AddResult result = bus_->AddFiles(files);
        problems = result.problems;
        return result.added;
    }
    // Empty, or why the image was not loaded.
    QString LoadDiscImage(const QString& path) { return bus_->LoadDiscImage(path); }

  private:
    CDesktopBus* bus_;
};

QString StatusName(int32_t transport) {
    switch (transport) {
        case kPlaying:
            return QStringLiteral("Playing");
        case kPaused:
            return QStringLiteral("Paused");
        default:
            return QStringLiteral("Stopped");
    }
}

// The track's id: by its source and its number there.
QString TrackId(const NowPlaying& now) {
    switch (now.device) {
        case kDeviceCd:
            return QStringLiteral("/org/orvane/Orvane/track/%1").arg(now.track);
        case kDeviceMidi:
            return QStringLiteral("/org/orvane/Orvane/midi/%1").arg(now.track);
        case kDeviceMp3:
            return QStringLiteral("/org/orvane/Orvane/mp3/%1").arg(now.track);
        default:
            return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    }
}

// A file:// URL of a path given as the file system's bytes (every byte that is not plain is
// escaped, so that a name that is not UTF-8 keeps its bytes).
QString FileUrl(const std::string& path) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace

CDesktopBus::CDesktopBus(QDBusConnection bus) : bus_(std::move(bus)) {
    // The hand-over's file names travel as bytes ("aay").
    qDBusRegisterMetaType<QByteArrayList>();
    new CRootAdaptor(this);
    new CPlayerAdaptor(this);
    new COrvaneAdaptor(this);
}

CDesktopBus::~CDesktopBus() {
    if (registered_) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
        bus_.unregisterService(QString::fromLatin1(kServiceName));
    }
}

CDesktopBus::Claim CDesktopBus::ClaimName(const QByteArrayList& files, const QString& discImage) {
    const QString name = QString::fromLatin1(kServiceName);
    if (!bus_.isConnected()) {
        Warn(QStringLiteral("no session bus (%1); media keys and the single window are off")
                 .arg(bus_.lastError().message()));
        return Claim::NoBus;
    }
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                             QDBusConnection::ExportAdaptors)) {
        Warn(QStringLiteral("%1 is taken on the session bus; media keys and the single window "
                            "are off")
                 .arg(QString::fromLatin1(kObjectPath)));
        return Claim::NoBus;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::Serving;
    }
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));

    // Another instance holds the name: it takes the files and shows its window.
    QDBusInterface orvane(name, QString::fromLatin1(kObjectPath),
                          QString::fromLatin1(kOrvaneInterface), bus_);
    orvane.setTimeout(kCallTimeoutMs);
    bool refused = false;
    QDBusMessage answer;
    if (!discImage.isEmpty()) {
        answer = orvane.call(QStringLiteral("LoadDiscImage"), discImage);
        if (answer.type() != QDBusMessage::ErrorMessage && !answer.arguments().isEmpty()) {
            const QString problem = answer.arguments().first().toString();
            if (!problem.isEmpty()) {
                Warn(QStringLiteral("%1: %2").arg(discImage, problem));
                refused = true;
            }
        }
    }
    if (answer.type() != QDBusMessage::ErrorMessage) {
        answer = orvane.call(QStringLiteral("AddFiles"), QVariant::fromValue(files));
        if (answer.type() != QDBusMessage::ErrorMessage && answer.arguments().size() == 2) {
            const int added = answer.arguments().at(0).toInt();
            for (const QString& problem : answer.arguments().at(1).toStringList()) Warn(problem);
            if (!files.isEmpty() && added == 0) refused = true;
        }
    }
    if (answer.type() != QDBusMessage::ErrorMessage) {
        QDBusInterface root(name, QString::fromLatin1(kObjectPath),
                            QString::fromLatin1(kRootInterface), bus_);
        root.setTimeout(kCallTimeoutMs);
        answer = root.call(QStringLiteral("Raise"));
    }
    if (answer.type() == QDBusMessage::ErrorMessage) {
        Warn(QStringLiteral("the running player did not answer (%1); starting another")
                 .arg(answer.errorMessage()));
        return Claim::NoBus;
    }
    return refused ? Claim::Refused : Claim::HandedOver;
}

void CDesktopBus::Serve(PlayerControl control) {
    control_ = std::move(control);
    serving_ = true;
    if (std::exchange(raisePending_, false)) Raise();
    lastPlayer_ = PlayerProperties();
    lastPlayer_.remove(QStringLiteral("Position"));
    if (control_.listen) control_.listen([this](const NowPlaying& now) { Announce(now); });
}

QVariantMap CDesktopBus::RootProperties() const {
    return {
        {QStringLiteral("CanQuit"), bool(control_.quit)},
        {QStringLiteral("CanRaise"), bool(control_.raise)},
        {QStringLiteral("Fullscreen"), false},
        {QStringLiteral("CanSetFullscreen"), false},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), QStringLiteral("Orvane")},
        {QStringLiteral("DesktopEntry"), QStringLiteral("org.orvane.Orvane")},
        {QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {QStringLiteral("SupportedMimeTypes"),
         QStringList{QStringLiteral("audio/mpeg"), QStringLiteral("audio/midi"),
                     QStringLiteral("audio/x-midi")}},
    };
}

NowPlaying CDesktopBus::Now() const {
    return control_.now ? control_.now() : NowPlaying{};
}

QVariantMap CDesktopBus::Metadata(const NowPlaying& now) {
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId(now)))}};
    if (now.device == kDeviceNone) return metadata;
    metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(now.title));
    if (!now.artist.empty())
        metadata.insert(QStringLiteral("xesam:artist"),
                        QStringList{QString::fromStdString(now.artist)});
    if (!now.album.empty())
        metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(now.album));
    if (now.device == kDeviceCd) metadata.insert(QStringLiteral("xesam:trackNumber"), now.track);
    if (!now.path.empty()) metadata.insert(QStringLiteral("xesam:url"), FileUrl(now.path));
    if (now.lengthUs > 0)
        metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(now.lengthUs));
    return metadata;
}

QVariantMap CDesktopBus::PlayerProperties() const {
    return PlayerProperties(Now());
}

QVariantMap CDesktopBus::PlayerProperties(const NowPlaying& now) const {
    return {
        {QStringLiteral("PlaybackStatus"), StatusName(now.transport)},
        {QStringLiteral("Metadata"), Metadata(now)},
        {QStringLiteral("Position"), static_cast<qlonglong>(now.positionUs)},
        {QStringLiteral("Volume"), control_.volume ? control_.volume() / 100.0 : 1.0},
        {QStringLiteral("CanGoNext"), bool(control_.next) && now.canGoNext},
        {QStringLiteral("CanGoPrevious"), bool(control_.previous) && now.canGoPrevious},
        {QStringLiteral("CanPlay"), bool(control_.play) && now.canPlay},
        {QStringLiteral("CanPause"), bool(control_.pause) && now.canPause},
        {QStringLiteral("CanSeek"), bool(control_.seek) && now.canSeek},
    };
}

void CDesktopBus::Announce(const NowPlaying& playing) {
    QVariantMap now = PlayerProperties(playing);
    now.remove(QStringLiteral("Position"));  // clients keep the position themselves
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (lastPlayer_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    lastPlayer_ = now;
    AnnouncePosition(playing);
    if (changed.isEmpty() || !registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    bus_.send(signal);
}

// Clients move the position on by themselves while a track plays. When the player moves it
// otherwise (the same track starts again, a resume from before the point of the pause), they
// are told with Seeked.
void CDesktopBus::AnnouncePosition(const NowPlaying& now) {
    const QString track = TrackId(now);
    const int64_t sinceUs = positionClock_.isValid() ? positionClock_.restart() * 1000 : 0;
    if (!positionClock_.isValid()) positionClock_.start();
    if (now.transport == kPlaying && lastTransport_ == kPlaying && track == lastTrack_) {
        const int64_t moved = now.positionUs - lastPositionUs_;
        if (moved < -kJumpUs || moved > sinceUs + kJumpUs) SendSeeked(now.positionUs);
    }
    lastTrack_ = track;
    lastTransport_ = now.transport;
    lastPositionUs_ = now.positionUs;
}

void CDesktopBus::SendSeeked(int64_t positionUs) {
    lastPositionUs_ = positionUs;
    ++seekeds_;
    if (!registered_) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
    signal << static_cast<qlonglong>(positionUs);
    bus_.send(signal);
}

// A request is carried out once its call has been answered (queued behind the answer), so that a
// message box it leads to never holds the caller; while a box is open, further requests are
// dropped (the window takes no input then), so a burst of them shows one box at most. The player
// tells what the request changed.
void CDesktopBus::Run(const std::function<void()>& request) {
    if (!request) return;
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            if (control_.busy && control_.busy()) return;
            request();
        },
        Qt::QueuedConnection);
}

// Seeks go to the console once answered, as the other requests do; a seek done is told with
// Seeked.
void CDesktopBus::SeekTo(std::function<int64_t(const NowPlaying&)> target) {
    Run([this, target] {
        if (!control_.seek) return;
        const NowPlaying now = Now();
        if (!now.canSeek) return;
        const int64_t position = target(now);
        const uint64_t seekedBefore = seekeds_;
        // The player's own word of the jump may have told it already.
        if (position >= 0 && control_.seek(position) && seekeds_ == seekedBefore)
            SendSeeked(position);
    });
}

// An offset from the position: before the start is the start; past the end goes on to the next
// track, as the Next request does. Any offset a client sends is taken, so the sum saturates
// instead of wrapping round.
void CDesktopBus::Seek(int64_t offsetUs) {
    SeekTo([this, offsetUs](const NowPlaying& now) -> int64_t {
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
        int64_t position = 0;
        if (offsetUs > 0 && now.positionUs > kMax - offsetUs) {
            position = kMax;
        } else if (offsetUs < 0 && now.positionUs < kMin - offsetUs) {
            position = 0;
        } else {
            position = std::max<int64_t>(0, now.positionUs + offsetUs);
        }
        if (position < now.lengthUs) return position;
        if (control_.next && now.canGoNext) control_.next();
        return -1;
    });
}

// A position in the track `trackId`: ignored when that is no longer the current track, or the
// position is outside it.
void CDesktopBus::SetPosition(const QString& trackId, int64_t positionUs) {
    SeekTo([trackId, positionUs](const NowPlaying& now) -> int64_t {
        if (trackId != TrackId(now) || positionUs >= now.lengthUs) return -1;
        return positionUs;
    });
}

// MPRIS volumes run from 0.0 up (1.0 is full scale); the output's from 0 to 100 per cent.
void CDesktopBus::SetVolume(double volume) {
    if (!control_.setVolume || std::isnan(volume)) return;
    control_.setVolume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
    Announce(Now());
}

QString CDesktopBus::OpenUri(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (uri.isEmpty() || !url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return QStringLiteral("not a file URI (file:///...)");
    // A file name ends at a NUL byte: the file opened would be another one (%00 cut short).
    if (url.toLocalFile().contains(QChar(u'\0')))
        return QStringLiteral("not a valid file name: its path holds a NUL byte (%00)");
    if (!serving_ || !control_.openFile) return QStringLiteral("the player cannot open files yet");
    return control_.openFile(url.toLocalFile());
}

void CDesktopBus::Raise() {
    if (!serving_)
        raisePending_ = true;
    else
        Run(control_.raise);
}
void CDesktopBus::Quit() {
    Run(control_.quit);
}
void CDesktopBus::Play() {
    Run(control_.play);
}
void CDesktopBus::Pause() {
    Run(control_.pause);
}
void CDesktopBus::Stop() {
    Run(control_.stop);
}
void CDesktopBus::Next() {
    Run(control_.next);
}
void CDesktopBus::Previous() {
    Run(control_.previous);
}

void CDesktopBus::PlayPause() {
    if (control_.playPause) {
        Run(control_.playPause);
    } else if (Now().transport == kPlaying) {
        Run(control_.pause);
    } else {
        Run(control_.play);
    }
}

AddResult CDesktopBus::AddFiles(const QByteArrayList& files) {
    // Nothing is taken on trust before the window is there: a file said to be added must be in
    // its list.
    if (!serving_) {
        AddResult refused;
        for (const QByteArray& file : files)
            refused.problems << QStringLiteral("%1: the player is still starting; not added")
                                    .arg(QFile::decodeName(file));
        return refused;
    }
    AddResult result;
    if (!control_.addFiles) return result;
    return control_.addFiles(files);
}

QString CDesktopBus::LoadDiscImage(const QString& path) {
    if (!serving_) return QStringLiteral("the player is still starting; not loaded");
    if (!control_.loadDiscImage) return QStringLiteral("this player cannot load a disc image");
    return control_.loadDiscImage(path);
}

#include "DesktopBus.moc"
