/*
 * Passes accessibility events on to Qt, after an optional listener, held in one static that
 * SetAnnounceListener replaces, has heard them.
 */
#include "review/announce.h"

#include <utility>

namespace review {

namespace {
AnnounceListener& Listener() {
  static AnnounceListener listener;
  return listener;
}
}  // namespace

void Announce(QObject* object, QAccessible::Event type, int child) {
  if (Listener()) Listener()(object, type, child);
  QAccessibleEvent event(object, type);
  // A negative child leaves the event on the object itself.
  if (child >= 0) event.setChild(child);
  QAccessible::updateAccessibility(&event);
}

void SetAnnounceListener(AnnounceListener listener) { Listener() = std::move(listener); }

}  // namespace review
