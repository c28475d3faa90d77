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

// True while a message is being shown (its box is open).
bool MessageShowing();
