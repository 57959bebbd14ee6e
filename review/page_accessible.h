// What a screen reader sees of the layout view's drawing: a list with one
// item per button of the page, in reading order, each read as its name,
// key and states (review/logic/button_reading.h).
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace review {

// For QAccessible::installFactory: the drawing's interface, or nullptr for
// any other object.
QAccessibleInterface* PagePictureAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace review
