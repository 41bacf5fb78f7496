#pragma once

#include <QRect>

class QWidget;

// A table of a dialog's controls: name, parent's name, place in twips (left,
// top, width, height) and caption.
void addPlaceColumns();
void addPlaceRow(const char* name, const char* parent, QRect place, const char* caption);

// Checks the control of the current row inside `window`: its parent, its
// place, its regular font and its caption.
void verifyPlaceRow(QWidget* window);
