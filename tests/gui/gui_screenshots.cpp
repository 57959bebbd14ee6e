// Takes the documentation screenshots of the windows:
//   gui_screenshots --screenshot DIR
// Not a test and not part of the product; docs/screenshots.sh runs it under
// a virtual display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "about/frm_about.h"
#include "app/directory_list.h"
#include "app/file_list.h"
#include "app/frm_dialog.h"
#include "modal_helper.h"
#include "app/desktop_inspection.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"

namespace {

class NoStarter : public about::ProgramStarter {
 public:
  bool Start(const QString&, const QStringList&) override { return false; }
};

class NoRegistry : public about::Registry {
 public:
  std::optional<about::RegistryValue> QueryValue(uint32_t, std::string_view,
                                                 std::string_view) const override {
    return std::nullopt;
  }
};

// The layout file of the pictures. Desk 1: two header lines and a grid of
// buttons, three of them on key 9 and one on the out-of-range key 40; its
// repair gives one copy of 9 its own key back. Desk 2: more faulty buttons
// than free key slots. Desk 3: one more faulty page, for the stop question.
void WriteSampleFile(const QString& path) {
  std::vector<mklayout::Button> buttons;
  std::vector<mklayout::Line> lines;
  const std::string desk1 = "KP01Front^Desk1";
  lines = {{desk1, 4, 22, 151}, {desk1, 4, 216, 151}};
  int key = 7;
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      const auto x = static_cast<int16_t>(8 + col * 50), y = static_cast<int16_t>(32 + row * 36);
      int k = key;
      if ((row == 1 && col == 0) || (row == 3 && col == 2)) k = 9;
      if (row == 2 && col == 1) k = 40;
      buttons.push_back({desk1, "BTN" + std::to_string(row * 3 + col), k, x, y,
                         static_cast<int16_t>(x + 42), static_cast<int16_t>(y + 28)});
      key += 2;
    }
  }
  const std::string desk2 = "KP01Front^Desk2";
  lines.push_back({desk2, 4, 22, 151});
  for (int i = 0; i < 16; ++i) {
    const auto x = static_cast<int16_t>(8 + (i % 4) * 38), y = static_cast<int16_t>(32 + (i / 4) * 48);
    const int k = i < 14 ? 7 + 2 * i : (i == 14 ? 1 : 50);
    buttons.push_back({desk2, "KEY" + std::to_string(i), k, x, y, static_cast<int16_t>(x + 30),
                       static_cast<int16_t>(y + 38)});
  }
  const std::string desk3 = "KP01Front^Desk3";
  buttons.push_back({desk3, "HELP", 7, 8, 32, 78, 92});
  buttons.push_back({desk3, "CALL", 7, 82, 32, 152, 92});
  mklayout::WriteFile(mklayout::LayoutSpec(buttons, lines), path.toStdString());
}

bool Save(QWidget* window, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  const bool ok = window->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int at = args.indexOf("--screenshot");
  if (at < 0 || at + 1 >= args.size()) {
    std::fprintf(stderr, "usage: gui_screenshots --screenshot DIR\n");
    return 2;
  }
  const QDir out(args[at + 1]);
  bool ok = true;

  // A fixed folder name keeps the pictures the same from run to run.
  QDir files(QDir::temp().filePath("kpx-screenshots/Layouts"));
  if (files.exists()) {  // not ours, or left by a crash: leave it to the user
    std::fprintf(stderr, "%s exists already\n", qPrintable(files.path()));
    return 1;
  }
  QDir().mkpath(files.path());
  for (const char* name : {"Lobby.kpx", "Warehouse.kpx", "notes.txt"}) {
    QFile f(files.filePath(name));
    f.open(QIODevice::WriteOnly);
  }
  WriteSampleFile(files.filePath("FrontDesk.kpx"));
  NoStarter starter;
  NoRegistry registry;
  QWidget* owner = nullptr;
  frmDialog main_window([&owner](const QString& path) { InspectWithWindows(path, owner); },
                        &starter, {&registry, &starter, {}});
  owner = &main_window;
  main_window.show();
  if (!QTest::qWaitForWindowExposed(&main_window)) return 1;
  // Active, so that the file list shows its keyboard focus once clicked.
  main_window.activateWindow();
  if (!QTest::qWaitForWindowActive(&main_window)) std::fprintf(stderr, "the main window is not active\n");
  main_window.findChild<DirectoryList*>("dirDialog")->SetPath(files.path());
  auto* list = main_window.findChild<FileList*>("filDialog");
  QListWidgetItem* item = list->findItems("FrontDesk.kpx", Qt::MatchExactly).value(0);
  if (item)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  QTest::qWait(100);
  ok &= Save(&main_window, out, "main-window.png");

  frmAbout about({&registry, &starter, {}}, &main_window);
  about.show();
  if (!QTest::qWaitForWindowExposed(&about)) return 1;
  QTest::qWait(100);
  ok &= Save(&about, out, "about-window.png");
  about.close();

  // A real inspection of the sample file, started by Inspect and pictured
  // on its way.
  const auto click = [](QWidget* window, const char* name) {
    QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton);
  };
  gui_test::OnNextModal([&](QWidget* desk1) {
    QTest::qWait(100);
    ok &= Save(desk1, out, "layout-view.png");
    click(desk1, "cmdRepair");
    QTest::qWait(100);
    ok &= Save(desk1, out, "layout-view-repaired.png");
    gui_test::OnModalAfter(
        desk1, [&](QWidget* desk2) {
          click(desk2, "cmdRepair");
          QTest::qWait(100);
          ok &= Save(desk2, out, "layout-view-unrepairable.png");
          gui_test::OnModalAfter(
              desk2, [&](QWidget* desk3) {
                gui_test::OnNextModal(
                    [&](QWidget* question) {
                      QTest::qWait(100);
                      ok &= Save(question, out, "stop-inspection.png");
                      gui_test::OnModalAfter(
                          desk3, [&](QWidget* closing) {
                            QTest::qWait(100);
                            ok &= Save(closing, out, "inspection-complete.png");
                            qobject_cast<QMessageBox*>(closing)->accept();
                          });
                      qobject_cast<QMessageBox*>(question)->button(QMessageBox::No)->click();
                      click(desk3, "cmdSkipRepair");
                    },
                    desk3);
                QTest::keyClick(desk3, Qt::Key_Escape);
              });
          click(desk2, "cmdOK");
        });
    click(desk1, "cmdOK");
  });
  QTest::mouseClick(main_window.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  QDir(QDir::temp().filePath("kpx-screenshots")).removeRecursively();
  return ok ? 0 : 1;
}
