// COrvaneView: the player console's form. It holds the controls, forwards every event to the
// console's handler of the same name (COrvaneConsole), passes a selection a person makes in a
// list to the console, shows the lists as the console tells them and draws the boxes from the
// console's snapshots. The console is made and owned by the application.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleDisplay.h"
#include "console/OrvaneConsole.h"
#include "console/PlayerState.h"

class QButtonGroup;
class QLineEdit;
class QListWidget;

// What the open-file dialog of a menu command asks for.
struct FileDialogRequest {
    QString caption;
    QString filter;         // one entry: "text (pattern)"
    QString defaultSuffix;  // without the dot
};
// Runs an open-file dialog; returns the chosen full path, or an empty string on cancel.
using FileChooser = std::function<QString(const FileDialogRequest&)>;

class COrvaneView : public QWidget, private CConsoleDisplay {
    Q_OBJECT

  public:
    static constexpr int kStatusTimerId = 1;
    static constexpr int kPathTableSlots = COrvaneConsole::kPathTableSlots;

    // The form shows `console` (which must outlive it) and commands it.
    explicit COrvaneView(COrvaneConsole& console, QWidget* parent = nullptr);
    // Ends everything that plays (the console's OnDestroy) and lets the console go.
    ~COrvaneView() override;

    // Start-up: fits the frame to the form, opens the CD device, resets the console.
    void OnInitialUpdate();
    // A new document (Ctrl+N): the console goes on; the radios show its options.
    void OnNewDocument() { console_.OnNewDocument(); }
    // One tick of the status timer (held back while a message box is open).
    void OnTimer();
    bool StatusTimerRunning() const { return statusTimer_.isActive(); }

    // Menu commands 130 and 131, and the adds they make (also used for files given at start).
    void OnAddMidiFile();
    void OnAddMp3File();
    void AddMidiFile(const QString& path);
    void AddMp3File(const QString& path);
    // The same with the path as the file system's bytes (a name need not be UTF-8).
    void AddMidiFileBytes(const QByteArray& path);
    void AddMp3FileBytes(const QByteArray& path);
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The control with a form id.
    QWidget* Control(int id) const;

    COrvaneConsole& Console() { return console_; }

  signals:
    // The form wants its frame to shrink to it (start-up).
    void fitFrameRequested();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    // What the console tells.
    void Select(int listId, int item) override;
    void AddItem(int listId, const std::string& text) override;
    void ClearList(int listId) override;
    void CheckRadio(int id) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     CMessageIcon icon) override;
    void ShowDetailedMessage(const std::string& text, const std::string& caption, CMessageIcon icon,
                             const std::string& details) override;
    bool AddToMessage(const std::string& details) override;
    void StartTimer(uint32_t periodMs) override;
    void KillTimer() override;
    void Post(std::function<void()> task) override;

    // The boxes as the snapshot has them.
    void Draw(const ConsoleSnapshot& snapshot);

    QLineEdit* Edit(int id) const;
    QListWidget* List(int id) const;
    void ConnectControls();

    COrvaneConsole& console_;
    int listener_ = 0;
    // While the console's word is being shown, the lists' own signals are not a person's choice.
    bool telling_ = false;
    std::vector<QWidget*> controls_;
    QButtonGroup* repeatGroup_ = nullptr;
    QButtonGroup* orderGroup_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    QBasicTimer statusTimer_;
    FileChooser chooseFile_;
};
