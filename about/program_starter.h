// Starting another program without waiting for it. No shell is involved, so
// nothing in a path is interpreted.
#pragma once

#include <QString>
#include <QStringList>

namespace about {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // False when the program could not be started.
  virtual bool Start(const QString& program, const QStringList& args) = 0;
  // The same, with `dir` as the program's working folder.
  virtual bool StartIn(const QString& dir, const QString& program, const QStringList& args) {
    (void)dir;
    return Start(program, args);
  }
};

class DetachedProgramStarter : public ProgramStarter {
 public:
  bool Start(const QString& program, const QStringList& args) override;
  bool StartIn(const QString& dir, const QString& program, const QStringList& args) override;
};

}  // namespace about
