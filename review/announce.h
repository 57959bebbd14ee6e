// Everything the layout view tells a screen reader goes through here, so
// that a test can hear it where no screen reader is on the bus (Qt sends
// nothing while none is).
#pragma once

#include <QAccessible>
#include <functional>

class QObject;

namespace review {

// Sends `type` for `object` (for its child `child`, when not -1).
void Announce(QObject* object, QAccessible::Event type, int child = -1);

// Hears every Announce as well; empty: none.
using AnnounceListener = std::function<void(QObject* object, QAccessible::Event type, int child)>;
void SetAnnounceListener(AnnounceListener listener);

}  // namespace review
