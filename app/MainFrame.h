// CMainFrame: the main window. A caption, a system menu and a minimise box, no sizing border and
// no maximise box; it holds the menu and the console form, and is exactly as large as they are.
#pragma once

#include <QMainWindow>
#include <functional>

class COrvaneView;

class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    // Menu and accelerator commands.
    enum Command : int {
        ID_NEW = 57600,
        ID_ADD_MIDI = 130,
        ID_ADD_MP3 = 131,
        ID_APP_EXIT = 57665,
        ID_APP_ABOUT = 57664,
    };

    explicit CMainFrame(COrvaneView* view);

    COrvaneView* View() const { return view_; }
    // Runs a command: the view's and the frame's here, the others (about) by the application.
    void OnCommand(int command);
    void SetAppCommandHandler(std::function<void(int)> handler) {
        appCommand_ = std::move(handler);
    }
    // Files and folders dropped on the window (local paths, in the order dropped).
    void SetDropHandler(std::function<void(const QStringList&)> handler) {
        dropped_ = std::move(handler);
    }
    // Fixes the frame's size to its menu and form.
    void FitToForm();

  protected:
    // The frame is never maximised or full screen, whoever asks.
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildMenu();
    QAction* AddCommand(QWidget* owner, const QString& text, int command);

    COrvaneView* view_;
    std::function<void(int)> appCommand_;
    std::function<void(const QStringList&)> dropped_;
};
