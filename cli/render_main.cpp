// kpxcheck-render: the drawing half of kpxcheck, apart so that kpxcheck
// needs no Qt. Called as `kpxcheck render FILE PAGE -o OUT.png`.
#include <iostream>
#include <string>

#include "cli/program_args.h"
#include "cli/render.h"
#include "settings/settings.h"

int main(int raw_argc, char** raw_argv) {
  kpxcheck::UseUtf8Output();
  kpxcheck::ProgramArgs program_args(raw_argc, raw_argv);
  const int argc = program_args.argc();
  char** argv = program_args.argv();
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
