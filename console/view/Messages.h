// The console's message boxes. Every message goes through ShowMessage, which shows a modal box
// with an OK button; tests put a recorder in its place.
#pragma once

#include <QString>
#include <functional>

enum class MessageIcon { Exclamation, Information };

// Receives each message: its text, its caption (the application title when the caller gave
// none) and its icon.
using MessageSink =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

// `details`, when given, is the box's detailed text (the reason behind the message).
void ShowMessage(const QString& text, const QString& caption = {},
                 MessageIcon icon = MessageIcon::Exclamation, const QString& details = {});

// Replaces where messages go; an empty sink restores the modal box. Returns the sink it replaced.
MessageSink SetMessageSink(MessageSink sink);

// Adds `details` to the detailed text of the box that is open (the box shows it, and no second
// box opens); false when no box is open. With a sink in place of the box, the addition goes to
// the addition sink.
bool AddToOpenMessage(const QString& details);
using MessageAdditionSink = std::function<void(const QString& details)>;
MessageAdditionSink SetMessageAdditionSink(MessageAdditionSink sink);

// True while a message is being shown (its box is open).
bool MessageShowing();
