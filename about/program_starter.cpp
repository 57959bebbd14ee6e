#include "about/program_starter.h"

#include <QProcess>
#include <QTemporaryFile>
#include <memory>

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

bool DetachedProgramStarter::StartWatched(const QString& program, const QStringList& args,
                                          FailureFn failed) {
  if (program.isEmpty()) return false;
  // The error output goes to a file, not a pipe: a viewer that the launcher
  // leaves running inherits it and may write to it long after the launcher
  // is gone, when a pipe's reading end would be closed.
  auto errors = std::make_shared<QTemporaryFile>();
  if (!errors->open()) return Start(program, args);
  // No parent: the process is not killed with any window, and a launcher
  // still running when the program ends is left to run on.
  auto* process = new QProcess;
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(errors->fileName());
  process->setProgram(program);
  process->setArguments(args);
  QObject::connect(process, &QProcess::finished, process,
                   [process, errors, failed](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     const bool crashed = status == QProcess::CrashExit;
                     if ((code == 0 && !crashed) || !failed) return;
                     errors->seek(0);
                     failed(FailureMessage(errors->readAll(), code, crashed));
                   });
  process->start();
  if (!process->waitForStarted()) {
    delete process;
    return false;
  }
  return true;
}

QString FailureMessage(const QByteArray& error_output, int exit_code, bool crashed) {
  // The last lines say most; a chatty program is cut to them.
  constexpr qsizetype kMaxChars = 600;
  QString text = QString::fromLocal8Bit(error_output).trimmed();
  if (text.size() > kMaxChars) text = QStringLiteral("…") + text.right(kMaxChars).trimmed();
  if (!text.isEmpty()) return text;
  return crashed ? QStringLiteral("It ended abnormally.")
                 : QStringLiteral("It ended with exit status %1.").arg(exit_code);
}

}  // namespace about
