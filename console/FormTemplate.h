// The console's form: every control of the form in template order, with its id, kind, caption
// and position in dialog units, and the builder that makes the widgets from it.
#pragma once

#include <QString>
#include <span>
#include <vector>

#include "console/DialogUnits.h"

class QWidget;

enum class ControlKind { Label, ReadOnlyEdit, PushButton, AutoRadio, GroupBox, ListBox };

struct ControlTemplate {
    int id;  // -1 for labels and group boxes, which have none
    ControlKind kind;
    const char* caption;  // UTF-8
    int x, y, width, height;
    bool hidden = false;
};

// Control ids of the form.
enum ControlId : int {
    IDC_TRACK_TEXT = 1000,
    IDC_ELAPSED = 1001,
    IDC_PLAY = 1002,
    IDC_PAUSE = 1003,
    IDC_PREVIOUS = 1004,
    IDC_NEXT = 1005,
    IDC_STOP = 1006,
    IDC_REPEAT_NORMAL = 1007,
    IDC_REPEAT_ONE = 1008,
    IDC_REPEAT_ALL = 1009,
    IDC_TRACK_LIST = 1010,
    IDC_STATUS = 1011,
    IDC_PROGRAM_LIST = 1012,
    IDC_ORDER_NORMAL = 1013,
    IDC_ORDER_PROGRAM = 1014,
    IDC_ORDER_RANDOM = 1015,
    IDC_ADD_TO_PROGRAM = 1016,
    IDC_CLOSE_TRAY = 1017,
    IDC_OPEN_TRAY = 1018,
    IDC_TOTAL = 1019,
    IDC_REMAINING = 1020,
    IDC_MODE = 1021,
    IDC_CLEAR_PROGRAM = 1022,
    IDC_MODE_CD = 1023,
    IDC_MODE_MIDI = 1024,
    IDC_MODE_MP3 = 1025,
    IDC_MIDI_LIST = 1026,
    IDC_MP3_LIST = 1027,
};

constexpr int kFormWidthDlu = 377;
constexpr int kFormHeightDlu = 233;

std::span<const ControlTemplate> FormTemplate();

// How wide a control must be to show its caption whole, in pixels (0 for controls whose
// caption is not drawn inside their box).
int CaptionExtent(const QWidget* control);

// Makes the controls of the form as children of `form`, in template order, placed in pixels by
// `units`. A control with an id carries it as its object name. A caption wider than its box in
// this font widens the box to fit (within the form), so that no text is cut off. Returns the
// widgets in template order.
std::vector<QWidget*> BuildForm(QWidget* form, const DialogUnits& units);
