// Records the console's messages instead of showing boxes, for as long as it lives.
#pragma once

#include <QString>
#include <ostream>
#include <vector>

#include "console/view/Messages.h"

namespace orvane_test {

struct Message {
    QString text;
    QString caption;
    bool operator==(const Message&) const = default;
};

inline void PrintTo(const Message& m, std::ostream* out) {
    *out << "{\"" << m.text.toStdString() << "\", \"" << m.caption.toStdString() << "\"}";
}

class MessageRecorder {
  public:
    MessageRecorder() {
        previous_ =
            SetMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
                messages.push_back({text, caption});
            });
        previousAddition_ = SetMessageAdditionSink(
            [this](const QString& details) { additions.push_back(details); });
    }
    ~MessageRecorder() {
        SetMessageSink(previous_);
        SetMessageAdditionSink(previousAddition_);
    }
    std::vector<Message> messages;
    // What was added to a message while it was shown (a further failure, no second box).
    std::vector<QString> additions;

  private:
    MessageSink previous_;
    MessageAdditionSink previousAddition_;
};

}  // namespace orvane_test
