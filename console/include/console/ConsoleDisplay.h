// What the console tells its window: the lists' items and selections (the console keeps them; the
// window shows them and passes a selection a person makes back to the console), the radio
// buttons' check marks, message boxes and the status timer. The window is told, never asked.
// What the boxes show comes with the console's snapshot (ConsoleSnapshot.h). Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class CMessageIcon { None, Exclamation };

class CConsoleDisplay {
  public:
    virtual ~CConsoleDisplay() = default;

    // Item `item` of the list is the selected one (-1: none).
    virtual void Select(int listId, int item) = 0;
    virtual void AddItem(int listId, const std::string& text) = 0;
    virtual void ClearList(int listId) = 0;

    virtual void CheckRadio(int id) = 0;

    // A modal message with an OK button; an empty caption shows the application title.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             CMessageIcon icon) = 0;
    // The same, with a detailed text the box shows on request (the reason behind the message).
    virtual void ShowDetailedMessage(const std::string& text, const std::string& caption,
                                     CMessageIcon icon, const std::string& details) {
        (void)details;
        ShowMessage(text, caption, icon);
    }
    // A further failure while the box is open: `details` joins the open box's detailed text, and
    // no second box opens. False when the display cannot do that (the console then shows it in a
    // box of its own once the open one has been answered).
    virtual bool AddToMessage(const std::string& details) {
        (void)details;
        return false;
    }

    // The status timer: (re)starts it with the period, or kills it.
    virtual void StartTimer(uint32_t periodMs) = 0;
    virtual void KillTimer() = 0;

    // Called from any thread: runs `task` on the console's thread, after the event under way,
    // as long as the window exists.
    virtual void Post(std::function<void()> task) = 0;
};

// The random numbers of the random orders, 0 to 32767.
class CRandomSource {
  public:
    virtual ~CRandomSource() = default;
    virtual void Seed(unsigned seed) = 0;
    virtual int Next() = 0;
};

// The MP3 engine as the console drives it.
class CMp3Player {
  public:
    virtual ~CMp3Player() = default;
    // Starts a stream on the file at `path` (bytes). 1 when it plays, 0 when it could not start
    // (the engine has shown why).
    virtual int PlayMp3File(const std::string& path) = 0;
    // Waits until the running stream's feeder thread has ended (the console raises the stop
    // request first when it wants the stream to end).
    virtual void WaitMp3Stream() = 0;
    virtual bool Mp3StreamRunning() const = 0;
    // Microseconds heard of the running (or last) stream.
    virtual int64_t HeardUs() const { return 0; }
};
