// COrvaneApp: the application. Makes the CD device, the main frame with the console form, adds
// the files of the command line and shows the window. Needs a running QApplication.
#pragma once

#include <memory>

#include "app/CommandLine.h"
#include "console/PlayerState.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"

class CMainFrame;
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

    // True once the program has done what it was started for (a screenshot) and should end.
    bool Finished() const { return finished_; }

    CMainFrame* MainFrame() const { return frame_.get(); }
    COrvaneView* View() const;

  private:
    void AddCommandLineFiles();
    void ScheduleScreenshot();

    CommandLine commandLine_;
    bool finished_ = false;
    PlayerState state_;
    std::unique_ptr<orvane::cdaudio::CdAudio> cd_;
    std::unique_ptr<orvane::midi::MidiSequencer> sequencer_;
    // After the devices: the view closes them on its way out.
    std::unique_ptr<CMainFrame> frame_;
};
