// Tooltips of the form's controls.
#pragma once

#include <QString>

// The tooltip of the control with this id: the table's text, or for a control the table does not
// list the id itself as a decimal number. Id 0 (no control) has none: an empty text.
QString ToolTipText(int id);
