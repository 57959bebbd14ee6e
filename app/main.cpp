// Start-up: the main window is all that runs at start.
#include <QApplication>

#include "about/program_starter.h"
#include "about/sys_info.h"
#include "app/desktop_inspection.h"
#include "app/frm_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  about::DetachedProgramStarter starter;

  frmDialog* main_window = nullptr;
  auto inspect = [&main_window](const QString& path) { InspectWithWindows(path, main_window); };

  frmDialog window(inspect, &starter, about::PlatformSysInfoServices());
  main_window = &window;
  window.show();
  return app.exec();
}
