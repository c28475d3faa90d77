// The console's form: every control of the form in template order, with its id, kind, caption
// and position in dialog units, and the builder that makes the widgets from it.
#pragma once

#include <QString>
#include <span>
#include <vector>

#include "console/ControlIds.h"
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
