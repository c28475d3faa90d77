// COrvaneApp: the application. Makes the one sound output, the three devices (CD, sequencer, MP3
// engine) and the console, then the main frame with the console's form; adds the files of the
// command line and shows the window. The form and the desktop get the console to ask and to
// command. Needs a running QApplication.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/CommandLine.h"
#include "app/PlayerControl.h"
#include "console/OrvaneConsole.h"
#include "console/PlayerState.h"
#include "platform/audio/sound_output.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"

class CMainFrame;
class CCdSlot;
class CMp3EnginePlayer;
class QTranslator;

// What keeps the file at `path` (bytes) from joining a list: empty for a readable regular file,
// else a text that says what is wrong ("no such file", "a folder, not a file", ...).
QString FileProblem(const QByteArray& path);
class COrvaneView;

class COrvaneApp {
  public:
    explicit COrvaneApp(CommandLine commandLine,
                        std::unique_ptr<orvane::cdaudio::CdAudio> cd = nullptr);
    ~COrvaneApp();

    // The command line's arguments as the bytes the system gave them: a file whose name is not
    // UTF-8 is opened by these bytes, not by its decoded (lossy) text.
    void SetArgumentBytes(std::vector<QByteArray> arguments);

    // Creates and shows the window. Returns false when the program cannot start. `viewReady` is
    // called once the window's controls exist and before its first update, which may hold a
    // message box (no CD drive): whatever answers the desktop bus is served from there on.
    bool InitInstance(const std::function<void()>& viewReady = {});
    // The about command: the about box, modally.
    void OnAppAbout();

    // Files and folders for the lists: each MIDI file joins the MIDI list and each MPEG audio file
    // the MP3 list, as the file menu would add them; a folder gives its files in name order; a
    // CUE sheet is loaded as the disc. Each one left out is named in the result with the reason.
    AddResult AddFiles(const QStringList& paths);
    // The same for absolute paths given as the file system's bytes (a later start's files): a
    // name that is not UTF-8 is found by its bytes.
    AddResult AddFileBytes(const QByteArrayList& paths);
    // Loads the disc image `path` in place of the CD, as a changed disc. Empty on success, else
    // the reason; the disc before stays when the image cannot be read.
    QString LoadDiscImage(const QString& path);
    // One file opened from the desktop: it joins its list (a CUE sheet becomes the disc) and
    // plays when nothing plays. Empty on success, else why it was not taken.
    QString OpenFile(const QString& path);
    // The console's commands and what plays, for the desktop's media controls and --play: each
    // command is the console's own, the one the window's button calls.
    PlayerControl Control();

    // True once the program has done what it was started for (a screenshot) and should end.
    bool Finished() const { return finished_; }

    CMainFrame* MainFrame() const { return frame_.get(); }
    orvane::audio::SoundOutput& Output() const { return *output_; }
    COrvaneView* View() const;
    COrvaneConsole& Console() const { return *console_; }

  private:
    void LoadToolkitTranslations();
    // Adds the command line's files; when there is no CD drive at all and they are all of one
    // kind, the window starts in that kind's mode.
    void AddCommandLineFiles();
    void ScheduleScreenshot();

    QByteArray FileBytes(const QString& file) const;
    // One file by its bytes (`file` is its name as shown): it joins its list, or is loaded as the
    // disc; else the reason is added to `problems`. True when taken.
    bool AddOneFileBytes(const QByteArray& bytes, const QString& file, QStringList& problems);

    CommandLine commandLine_;
    QHash<QString, QByteArray> argumentBytes_;  // by the name as decoded
    bool finished_ = false;
    PlayerState state_;
    // The sound device every source plays through; before the devices, which write into it.
    std::shared_ptr<orvane::audio::SoundOutput> output_;
    std::unique_ptr<CCdSlot> cd_;
    std::unique_ptr<QTranslator> toolkitTexts_;
    std::unique_ptr<orvane::midi::MidiSequencer> sequencer_;
    std::unique_ptr<CMp3EnginePlayer> mp3_;
    CStdRandomSource random_;
    std::unique_ptr<COrvaneConsole> console_;
    // After the console: the form ends what plays on its way out, while the devices exist.
    std::unique_ptr<CMainFrame> frame_;
};
