// Standard output and error of kpxcheck and kpxcheck-render on Windows.
#pragma once

namespace kpxcheck {

// Redirected, both streams carry UTF-8 bytes with bare line feeds, the same
// bytes as on Linux. A console is written as text through WriteConsoleW, in
// whole lines (or what a flush asks for, never half a letter), so that it
// shows every name right whatever its code page. No-op elsewhere.
void UseUtf8Output();

}  // namespace kpxcheck
