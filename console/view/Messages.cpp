/*
 * Sends each message to a replaceable sink or, with none set, to a modal box, and lets later
 * details join the message already showing. Function-local statics hold both sinks, a count of
 * messages in progress and a guarded pointer to the open box; AddToOpenMessage acts only while
 * that count is above zero.
 */
#include "Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "console/Texts.h"

namespace {

MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

MessageAdditionSink& AdditionSink() {
    static MessageAdditionSink sink;
    return sink;
}

// A count rather than a flag, since a box's event loop can run code that shows another message,
// and MessageShowing must stay true until the outermost one ends.
int& Showing() {
    static int showing = 0;
    return showing;
}

// The box that is open, while it waits for its answer.
QPointer<QMessageBox>& OpenBox() {
    static QPointer<QMessageBox> box;
    return box;
}

void ShowModalBox(const QString& text, const QString& caption, MessageIcon icon,
                  const QString& details) {
    QMessageBox box(
        icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning, caption,
        text, QMessageBox::Ok, QApplication::activeWindow());
    if (!details.isEmpty()) box.setDetailedText(details);
    // The outer box is restored when this one closes, so additions keep going to whichever box is
    // still open.
    const QPointer<QMessageBox> outer = OpenBox();
    OpenBox() = &box;
    box.exec();
    OpenBox() = outer;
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

bool AddToOpenMessage(const QString& details) {
    if (Showing() == 0) return false;
    if (Sink()) {
        // With a sink in place, an addition counts as delivered even when no addition sink is set.
        if (AdditionSink()) AdditionSink()(details);
        return true;
    }
    QMessageBox* box = OpenBox();
    if (!box) return false;
    const QString before = box->detailedText();
    box->setDetailedText(before.isEmpty() ? details : before + "\n\n" + details);
    return true;
}

MessageAdditionSink SetMessageAdditionSink(MessageAdditionSink sink) {
    MessageAdditionSink previous = std::move(AdditionSink());
    AdditionSink() = std::move(sink);
    return previous;
}

bool MessageShowing() {
    return Showing() > 0;
}
