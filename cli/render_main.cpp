// kpxcheck-render: the drawing half of kpxcheck, apart so that kpxcheck
// needs no Qt. Called as `kpxcheck render FILE PAGE -o OUT.png`, and by
// `kpxcheck repair --report` as `kpxcheck-render report DATA.json -o OUT.pdf`.
#include <QGuiApplication>
#include <iostream>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/console_output.h"
#include "cli/password_prompt.h"
#include "cli/program_args.h"
#include "cli/render.h"
#include "cli/report_render.h"
#include "settings/settings.h"

namespace {

// Qt's notes about the platform (no runtime folder and the like) are no
// business of kpxcheck's user; real failures come back as errors.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::cerr << "kpxcheck: " << message.toStdString() << "\n";
  }
}

// Drawing needs an application on a platform; without a display the
// offscreen one serves.
void UsePlatform() {
#ifndef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

// kpxcheck repair --report asks this before it writes anything: the
// program starts, its libraries load and its platform comes up.
int Probe(char** argv) {
  qInstallMessageHandler(QuietQt);
  UsePlatform();
  int app_argc = 1;
  QGuiApplication app(app_argc, argv);
  return 0;
}

// The report sets text, which needs fonts and so an application; without
// a display the offscreen platform serves.
int RenderReport(int argc, char** argv) {
  qInstallMessageHandler(QuietQt);
  std::string data, output;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
      output = argv[++i];
    } else if (data.empty()) {
      data = arg;
    } else {
      std::cerr << "kpxcheck: report does not take " << arg << "\n";
      return kpxcheck::kFailed;
    }
  }
  UsePlatform();
  int app_argc = 1;
  QGuiApplication app(app_argc, argv);
  return kpxcheck::RunReportRender(data, output, std::cerr);
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  kpxcheck::UseUtf8Output();
  kpxcheck::ProgramArgs program_args(raw_argc, raw_argv);
  const int argc = program_args.argc();
  char** argv = program_args.argv();
  if (argc == 2 && std::string(argv[1]) == "probe") return Probe(argv);
  if (argc > 1 && std::string(argv[1]) == "report") return RenderReport(argc, argv);
  // kpxcheck has checked the command line already; it is read the same way.
  std::optional<kpxcheck::CommandLine> line = kpxcheck::ParseCommandLine(argc, argv, std::cerr);
  if (!line) return kpxcheck::kFailed;
  if (line->command != "render") {
    std::cerr << "kpxcheck-render: draws for kpxcheck render and kpxcheck repair --report\n";
    return kpxcheck::kFailed;
  }
  kpxcheck::Options& options = line->options;
  options.password = line->password_stdin ? kpxcheck::ReadPassword(std::cin, std::cerr)
                                          : std::string(settings::DatabasePassword);
  const std::string& output = line->output;
  return kpxcheck::RunRender(options, output, std::cout, std::cerr);
}
