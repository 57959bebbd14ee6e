// Stands in for the System Information program in the registry test: it
// creates the file that KPX_STUB_MARKER names, so the test sees it started.
#include <cstdio>
#include <cstdlib>

int main() {
  const char* marker = std::getenv("KPX_STUB_MARKER");
  if (marker == nullptr) return 1;
  std::FILE* f = std::fopen(marker, "w");
  if (f == nullptr) return 1;
  std::fclose(f);
  return 0;
}
