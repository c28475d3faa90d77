// COrvaneApp: the application. Makes the CD device, the main frame with the console form, adds
// the files of the command line and shows the window. Needs a running QApplication.
#pragma once

#include <memory>

#include "app/CommandLine.h"
#include "app/PlayerControl.h"
#include "console/PlayerState.h"
#include "platform/cdaudio/cdaudio.h"

class CMainFrame;
class QTranslator;
class COrvaneView;

class COrvaneApp {
  public:
    explicit COrvaneApp(CommandLine commandLine,
                        std::unique_ptr<orvane::cdaudio::CdAudio> cd = nullptr);
    ~COrvaneApp();

    // Creates and shows the window. Returns false when the program cannot start.
    bool InitInstance();
    // The about command: the about box, modally.
    void OnAppAbout();

    // Files and folders for the lists: each MIDI file joins the MIDI list and each MPEG audio file
    // the MP3 list, as the file menu would add them; a folder gives its files in name order.
    // Anything else is named on the terminal and left out.
    void AddFiles(const QStringList& paths);
    // The console's requests and displays for the desktop's media controls.
    PlayerControl Control();

    // True once the program has done what it was started for (a screenshot) and should end.
    bool Finished() const { return finished_; }

    CMainFrame* MainFrame() const { return frame_.get(); }
    COrvaneView* View() const;

  private:
    void LoadToolkitTranslations();
    void ScheduleScreenshot();

    CommandLine commandLine_;
    bool finished_ = false;
    PlayerState state_;
    std::unique_ptr<orvane::cdaudio::CdAudio> cd_;
    std::unique_ptr<QTranslator> toolkitTexts_;
    std::unique_ptr<CMainFrame> frame_;  // after cd_: the view closes the device on its way out
};
