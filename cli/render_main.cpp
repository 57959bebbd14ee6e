// kpxcheck-render: the drawing half of kpxcheck, apart so that kpxcheck
// needs no Qt. Called as `kpxcheck render FILE PAGE -o OUT.png`, and by
// `kpxcheck repair --report` as `kpxcheck-render report DATA.json -o OUT.pdf`.
#include <QGuiApplication>
#include <iostream>
#include <string>

#include "cli/console_output.h"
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
#ifndef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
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
  if (argc > 1 && std::string(argv[1]) == "report") return RenderReport(argc, argv);
  kpxcheck::Options options;
  options.password = std::string(settings::DatabasePassword);
  std::string output;
  bool password_stdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "render" && options.args.empty()) continue;
    if (arg == "--password-stdin") {
      password_stdin = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        std::cerr << "kpxcheck: " << arg << " needs a file name\n";
        return kpxcheck::kFailed;
      }
      output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "kpxcheck: render does not take " << arg << " (see kpxcheck --help)\n";
      return kpxcheck::kFailed;
    } else {
      options.args.push_back(arg);
    }
  }
  if (password_stdin) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    options.password = line;
  }
  return kpxcheck::RunRender(options, output, std::cout, std::cerr);
}
