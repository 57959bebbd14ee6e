// Start-up: the main window is all that runs at start.
#include <QApplication>
#include <QMessageBox>

#include "about/program_starter.h"
#include "about/sys_info.h"
#include "app/frm_dialog.h"
#include "review/ui_text.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  about::DetachedProgramStarter starter;

  // PLACEHOLDER until the inspection run is wired in.
  auto inspect = [](const QString& path) {
    QMessageBox box(QMessageBox::NoIcon, ui::ProgramTitle(),
                    QStringLiteral("Inspection of %1 is not available yet.").arg(path),
                    QMessageBox::Ok);
    box.exec();
  };

  frmDialog window(inspect, &starter, about::PlatformSysInfoServices());
  window.show();
  return app.exec();
}
