#include "about/program_starter.h"

#include <QProcess>

namespace about {

bool DetachedProgramStarter::Start(const QString& program, const QStringList& args) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, args);
}

}  // namespace about
