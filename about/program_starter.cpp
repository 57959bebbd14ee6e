#include "about/program_starter.h"

#include <QProcess>

namespace about {

bool DetachedProgramStarter::Start(const QString& program, const QStringList& args) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, args);
}

bool DetachedProgramStarter::StartIn(const QString& dir, const QString& program,
                                     const QStringList& args) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, args, dir);
}

}  // namespace about
