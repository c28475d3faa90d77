#include "Messages.h"

#include <QApplication>
#include <QMessageBox>

#include "console/Texts.h"

namespace {

MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

int& Showing() {
    static int showing = 0;
    return showing;
}

void ShowModalBox(const QString& text, const QString& caption, MessageIcon icon,
                  const QString& details) {
    QMessageBox box(
        icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning, caption,
        text, QMessageBox::Ok, QApplication::activeWindow());
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

}  // namespace

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon,
                 const QString& details) {
    const QString shownCaption = caption.isEmpty() ? AppTitle() : caption;
    ++Showing();
    if (Sink())
        Sink()(text, shownCaption, icon);
    else
        ShowModalBox(text, shownCaption, icon, details);
    --Showing();
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

bool MessageShowing() {
    return Showing() > 0;
}
