// A frame in the highlight colour around a list that has the keyboard
// focus. The styles show an item view's focus only on its current item,
// which the file list often lacks, so the focus would be invisible.
#pragma once

class QWidget;

// Call from the widget's own paint event, after it has painted.
void PaintFocusFrame(QWidget* widget);
