// Looking a path up as an ordinary file: hidden files, system files (on
// Unix: devices, pipes, sockets) and directories are not found.
#pragma once

#include <QString>

namespace about {

// The name of the file found at `path`, as the file system spells it, or
// empty when there is none.
QString PlainFileName(const QString& path);

inline bool IsPlainFile(const QString& path) { return !PlainFileName(path).isEmpty(); }

}  // namespace about
