// Stands in for a program that the tests start: the System Information
// program of the registry test, which creates the file KPX_STUB_MARKER
// names so the test sees it started, and the read-me viewer of the main
// window's test, which fails when KPX_STUB_EXIT names an exit status,
// writing KPX_STUB_ERROR to its error output.
#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* exit_status = std::getenv("KPX_STUB_EXIT")) {
    if (const char* error = std::getenv("KPX_STUB_ERROR")) std::fprintf(stderr, "%s\n", error);
    return std::atoi(exit_status);
  }
  const char* marker = std::getenv("KPX_STUB_MARKER");
  if (marker == nullptr) return 1;
  std::FILE* f = std::fopen(marker, "w");
  if (f == nullptr) return 1;
  std::fclose(f);
  return 0;
}
