// Start-up: the main window, in the folder of a file or folder given on
// the command line.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>

#include "about/program_starter.h"
#include "about/sys_info.h"
#include "app/desktop_inspection.h"
#include "app/frm_dialog.h"
#include "app/start_args.h"
#include "app/title_fit.h"
#include "ui/ui_text.h"

namespace {

std::vector<std::string> Utf8(const QStringList& args) {
  std::vector<std::string> out;
  for (const QString& arg : args) out.push_back(arg.toStdString());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no display, so they are answered first.
  const StartArgs early = ParseStartArgs(std::vector<std::string>(argv + (argc > 0), argv + argc));
  if (early.action == StartArgs::Action::kHelp || early.action == StartArgs::Action::kVersion) {
    const std::string text =
        early.action == StartArgs::Action::kHelp ? StartUsage() : VersionLine();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }

  QApplication app(argc, argv);
  TitleFit title_fit;
  app.installEventFilter(&title_fit);
  // Qt has taken its own options out by now; on Windows these come from the
  // wide command line, so any file name survives.
  QStringList args = app.arguments();
  if (!args.isEmpty()) args.removeFirst();
  const StartArgs start = ParseStartArgs(Utf8(args));
  if (start.action == StartArgs::Action::kError) {
    std::fprintf(stderr, "kpxrepair: %s (see kpxrepair --help)\n", start.error.c_str());
    return 2;
  }

  about::DetachedProgramStarter starter;
  frmDialog* main_window = nullptr;
  auto inspect = [&main_window](const QString& path) { InspectWithWindows(path, main_window); };
  frmDialog window(inspect, &starter, about::PlatformSysInfoServices());
  main_window = &window;
  window.show();
  if (!start.path.empty()) {
    const QString path = QString::fromStdString(start.path);
    if (!window.OpenPath(path)) {
      QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(),
                      QObject::tr("Cannot open %1: there is no such file or folder.")
                          .arg(QDir::toNativeSeparators(path)),
                      QMessageBox::Ok, &window);
      box.exec();
      window.activateWindow();
    }
  }
  return app.exec();
}
