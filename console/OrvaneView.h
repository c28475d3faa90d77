// COrvaneView: the player console. The form with its controls, and the handlers that keep the
// console state, drive the CD device and fill the lists.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "console/PlayerState.h"

class QButtonGroup;
class QLineEdit;
class QListWidget;
namespace orvane::cdaudio {
class CdAudio;
}

// What the open-file dialog of a menu command asks for.
struct FileDialogRequest {
    QString caption;
    QString filter;         // one entry: "text (pattern)"
    QString defaultSuffix;  // without the dot
};
// Runs an open-file dialog; returns the chosen full path, or an empty string on cancel.
using FileChooser = std::function<QString(const FileDialogRequest&)>;

class COrvaneView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kStatusTimerId = 1;
    static constexpr int kPathTableSlots = 200;

    COrvaneView(PlayerState& state, orvane::cdaudio::CdAudio& cd, QWidget* parent = nullptr);
    ~COrvaneView() override;

    // Start-up: fits the frame to the form, opens the CD device, resets the console.
    void OnInitialUpdate();
    void ResetConsole();
    void UpdateTrackText();
    void ShowTimes();
    void StartStatusTimer();
    void KillStatusTimer();
    bool StatusTimerRunning() const { return statusTimer_.isActive(); }

    // CD device.
    int OpenCdDevice();
    int UpdateCdStatus();
    int QueryTrackCount();
    void FillTrackList();
    void ShowMciError(int code);
    void PollDisc();
    int PauseCd();
    int CloseDevice();

    // One tick of the status timer.
    void OnTimer();
    // The view is going away: a CD that is open with a disc is paused and closed.
    void OnDestroy();

    // Menu commands 130 and 131, and the adds they make (also used for files given at start).
    void OnAddMidiFile();
    void OnAddMp3File();
    void AddMidiFile(const QString& path);
    void AddMp3File(const QString& path);
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The control with a form id.
    QWidget* Control(int id) const;

    PlayerState& state;
    int32_t currentTrack = 1;
    int32_t trackCount = 0;
    uint32_t trackStart = 0;
    uint32_t midiPausedPosition = 0;
    // Full paths (as the file system's bytes) of the listed files; list item i is slot i + 1,
    // slot 0 is never used. The tables grow past their first 200 slots as files are added.
    std::vector<std::string> midiPaths;
    std::vector<std::string> mp3Paths;

  signals:
    // The form wants its frame to shrink to it (start-up).
    void fitFrameRequested();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QLineEdit* Edit(int id) const;
    QListWidget* List(int id) const;
    void SetText(int id, const QString& text);
    void ConnectOptionRadios();
    void OnModeChosen(int mode);
    void AddFile(QListWidget* list, std::vector<std::string>& table, const QString& path);
    void AdvanceCd();

    orvane::cdaudio::CdAudio& cd_;
    std::vector<QWidget*> controls_;
    QButtonGroup* repeatGroup_ = nullptr;
    QButtonGroup* orderGroup_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    QBasicTimer statusTimer_;
    FileChooser chooseFile_;
};
