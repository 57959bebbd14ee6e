// Starting another program. No shell is involved, so nothing in a path is
// interpreted.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace about {

class ProgramStarter {
 public:
  // Called once, later, with the program's own words when a started
  // program ends in failure.
  using FailureFn = std::function<void(const QString& message)>;

  virtual ~ProgramStarter() = default;
  // False when the program could not be started. Not waited for.
  virtual bool Start(const QString& program, const QStringList& args) = 0;
  // The same, with `dir` as the program's working folder.
  virtual bool StartIn(const QString& dir, const QString& program, const QStringList& args) {
    (void)dir;
    return Start(program, args);
  }
  // Starts without waiting, and watches the program: a launcher such as
  // xdg-open exits at once with a status that says whether it found a
  // viewer. `failed` hears of a failure after the start.
  virtual bool StartWatched(const QString& program, const QStringList& args, FailureFn failed) {
    (void)failed;
    return Start(program, args);
  }
};

class DetachedProgramStarter : public ProgramStarter {
 public:
  bool Start(const QString& program, const QStringList& args) override;
  bool StartIn(const QString& dir, const QString& program, const QStringList& args) override;
  // Collects the exit status when the program ends, so no finished child
  // is left behind, and passes its error output on when it failed.
  bool StartWatched(const QString& program, const QStringList& args, FailureFn failed) override;
};

// What a program that failed said: its error output, or its exit status
// when it said nothing.
QString FailureMessage(const QByteArray& error_output, int exit_code, bool crashed);

}  // namespace about
