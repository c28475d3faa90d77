/*
 * Builds the main window around the console view: fixed window flags without a maximise box, a
 * File menu and a Help menu, and a size locked to the menu and the view. Every menu action and the
 * new-document shortcut go through OnCommand. OnCommand sends view commands to the view, closes
 * the window on exit and hands any other command to the application's handler. Drags and drops are
 * accepted only after a drop handler is set, and only when they carry local paths. The view can
 * ask for a refit at any time through its fitFrameRequested signal.
 */
#include "MainFrame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include "AppIcon.h"
#include "console/OrvaneView.h"
#include "console/Texts.h"

CMainFrame::CMainFrame(COrvaneView* view) : view_(view) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(AppTitle() + QStringLiteral(" - ") + UntitledName());
    setWindowIcon(AppIcon());
    BuildMenu();
    setCentralWidget(view_);
    setAcceptDrops(true);
    connect(view_, &COrvaneView::fitFrameRequested, this, &CMainFrame::FitToForm);
    FitToForm();
}

void CMainFrame::FitToForm() {
    // SetFixedSize makes the layout hold the window at its size hint, so the user cannot resize it
    // and each refit follows the view's current size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
}

QAction* CMainFrame::AddCommand(QWidget* owner, const QString& text, int command) {
    auto* action = new QAction(text, this);
    // The command number is kept both as the object name and as the data, so an action can be
    // found by name or can report its command.
    action->setObjectName(QString::number(command));
    action->setData(command);
    owner->addAction(action);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    return action;
}

// Menu 128, and the new-document accelerator.
void CMainFrame::BuildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    AddCommand(file, QStringLiteral("Midiファイルを開く"), ID_ADD_MIDI)
        ->setStatusTip(QStringLiteral("Midiファイルを開く"));
    AddCommand(file, QStringLiteral("ＭＰ３ファイルを開く"), ID_ADD_MP3)
        ->setStatusTip(QStringLiteral("MP3ファイルを開く"));
    file->addSeparator();
    AddCommand(file, QStringLiteral("アプリケーションの終了(&X)"), ID_APP_EXIT);
    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    AddCommand(help, QStringLiteral("バージョン情報 Orvane(&A)..."), ID_APP_ABOUT);

    // The action is added to the frame, not to a menu, so Ctrl+N works with no visible menu item.
    QAction* newDocument = AddCommand(this, QString(), ID_NEW);
    newDocument->setShortcut(QKeySequence::New);
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const Qt::WindowStates state = windowState();
    // Only the maximised and full-screen bits are cleared; others, such as minimised, are kept.
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
}

namespace {

QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    // Null mime data or data without URLs gives an empty list, and non-local URLs are skipped, so
    // a drop of web links alone is refused.
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

// Files and folders from a file manager may be dropped anywhere on the window.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // The test is the same as dropEvent's, so a drag that would be refused shows no drop cursor.
    if (dropped_ && !LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (!dropped_ || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dropped_(paths);
}

void CMainFrame::OnCommand(int command) {
    switch (command) {
        case ID_ADD_MIDI:
            view_->OnAddMidiFile();
            break;
        case ID_ADD_MP3:
            view_->OnAddMp3File();
            break;
        case ID_NEW:
            view_->OnNewDocument();
            break;
        case ID_APP_EXIT:
            close();
            break;
        default:
            // Commands the frame does not handle, such as about, go to the application; with no
            // handler set they are ignored.
            if (appCommand_) appCommand_(command);
            break;
    }
}
