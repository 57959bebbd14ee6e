// Takes the documentation screenshots of the windows:
//   gui_screenshots --screenshot DIR
// Not a test and not part of the product; docs/screenshots.sh runs it under
// a virtual display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "about/frm_about.h"
#include "app/directory_list.h"
#include "app/file_list.h"
#include "app/frm_dialog.h"
#include "modal_helper.h"
#include "review/frm_layout.h"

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

// A plausible page: two header lines and a grid of buttons, two of them
// sharing key 9 and one on the out-of-range key 40.
review::PageDrawing SamplePage() {
  using review::ButtonFill;
  review::PageDrawing page;
  page.lines = {{4, 22, 155}, {4, 216, 155}};
  std::vector<review::DrawButton> valid;
  int key = 7;
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      const float x = 8 + col * 50, y = 32 + row * 36;
      ButtonFill fill = ButtonFill::kValid;
      int64_t k = key;
      if (row == 1 && col == 0) fill = ButtonFill::kDuplicate, k = 9;
      if (row == 3 && col == 2) fill = ButtonFill::kDuplicate, k = 9;
      if (row == 2 && col == 1) fill = ButtonFill::kInvalid, k = 40;
      review::DrawButton b{x, y, x + 42, y + 28, fill, "BTN" + std::to_string(row * 3 + col), k};
      if (fill == ButtonFill::kValid) {
        valid.push_back(b);
      } else {
        page.buttons.push_back(b);
      }
      key += 2;
    }
  }
  page.buttons.insert(page.buttons.end(), valid.begin(), valid.end());
  return page;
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
  for (const char* name : {"FrontDesk.kpx", "Lobby.kpx", "Warehouse.kpx", "notes.txt"}) {
    QFile f(files.filePath(name));
    f.open(QIODevice::WriteOnly);
  }
  NoStarter starter;
  NoRegistry registry;
  frmDialog main_window({}, &starter, {&registry, &starter, {}});
  main_window.show();
  if (!QTest::qWaitForWindowExposed(&main_window)) return 1;
  main_window.findChild<DirectoryList*>("dirDialog")->SetPath(files.path());
  auto* list = main_window.findChild<FileList*>("filDialog");
  QListWidgetItem* item = list->findItems("Lobby.kpx", Qt::MatchExactly).value(0);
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

  const review::RepairOutcome repaired{
      review::RepairOutcome::Status::kRepaired,
      {{"BTN3", 8, 68, 50, 96, 9, 11}, {"BTN7", 58, 104, 100, 132, 40, 13}},
      0,
      {}};
  gui_test::OnNextModal([&](QWidget* view) {
    QTest::qWait(100);
    ok &= Save(view, out, "layout-view.png");
    QTest::mouseClick(view->findChild<QPushButton*>("cmdRepair"), Qt::LeftButton);
    QTest::qWait(100);
    ok &= Save(view, out, "layout-view-repaired.png");
    QTest::mouseClick(view->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  });
  frmLayout::ShowPage("Device: Front Desk, Page: 1", SamplePage(), [&] { return repaired; });
  QDir(QDir::temp().filePath("kpx-screenshots")).removeRecursively();
  return ok ? 0 : 1;
}
