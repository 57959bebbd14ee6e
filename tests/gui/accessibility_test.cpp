// What a screen reader gets from the windows: a role and a name for every
// control, the layout view's drawing as a list of its buttons in reading
// order with key and state, the arrow keys walking that list, and the
// repair's outcome announced.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "about/frm_about.h"
#include "about/registry.h"
#include "app/frm_dialog.h"
#include "review/announce.h"
#include "review/frm_layout.h"
#include "review/logic/button_reading.h"
#include "review/logic/drawing_after_repair.h"
#include "review/page_picture.h"
#include "review/repair_details.h"

using review::ButtonFill;
using review::RepairOutcome;

namespace {

class NoRegistry : public about::Registry {
 public:
  std::optional<about::RegistryValue> QueryValue(uint32_t, std::string_view,
                                                 std::string_view) const override {
    return std::nullopt;
  }
};

// Paint order as the drawing has it (duplicates, invalid, valid), which is
// not the reading order; C is both duplicated and invalid, so drawn twice.
review::PageDrawing Page() {
  review::PageDrawing page;
  page.buttons = {
      {80, 100, 120, 140, ButtonFill::kDuplicate, "C.BTN", 9},
      {20, 20, 60, 60, ButtonFill::kDuplicate, "A.BTN", 9},
      {80, 100, 120, 140, ButtonFill::kInvalid, "C.BTN", 9},
      {80, 20, 120, 60, ButtonFill::kInvalid, "", 40},
      {20, 100, 60, 140, ButtonFill::kValid, "D.BTN", 7},
  };
  return page;
}

const QStringList kBefore = {
    "A.BTN, key 9, duplicate",
    "(no name), key 40, invalid",
    "D.BTN, key 7, valid",
    "C.BTN, key 9, invalid, duplicate",
};

std::vector<review::RepairChange> Changes() {
  // A keeps its key; the nameless one and C get new keys.
  return {{"A.BTN", 20, 20, 60, 60, 9, 9},
          {"", 80, 20, 120, 60, 40, 13},
          {"C.BTN", 80, 100, 120, 140, 9, 15}};
}

const QStringList kAfter = {
    "A.BTN, key 9, kept",
    "(no name), key 13, re-keyed",
    "D.BTN, key 7, valid",
    "C.BTN, key 15, re-keyed",
};

QStringList Readings(const std::vector<review::ReadButton>& read) {
  QStringList out;
  for (const review::ReadButton& b : read) out << QString::fromStdString(review::ButtonReading(b));
  return out;
}

QStringList Children(QAccessibleInterface* list) {
  QStringList out;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* c = list->child(i);
    if (c == nullptr) return {"<no child>"};
    if (c->role() != QAccessible::ListItem || list->indexOfChild(c) != i) return {"<bad child>"};
    out << c->text(QAccessible::Name);
  }
  return out;
}

// Every control that takes focus, reached from the window's interface as
// a screen reader walks it: "role name" for any that lacks a role or name.
void Unnamed(QAccessibleInterface* iface, QStringList& missing, int depth = 0) {
  if (iface == nullptr || depth > 30) return;
  const QAccessible::State s = iface->state();
  if (s.focusable && !s.invisible &&
      (iface->role() == QAccessible::NoRole || iface->text(QAccessible::Name).trimmed().isEmpty())) {
    QObject* o = iface->object();
    missing << QString("%1 %2").arg(o ? o->objectName() : "?").arg(int(iface->role()));
  }
  for (int i = 0; i < iface->childCount(); ++i) Unnamed(iface->child(i), missing, depth + 1);
}

struct Heard {
  QAccessible::Event type;
  QObject* object;
  int child;
};
std::vector<Heard> heard;

struct Listening {
  Listening() {
    heard.clear();
    review::SetAnnounceListener([](QObject* object, QAccessible::Event type, int child) {
      heard.push_back({type, object, child});
    });
  }
  ~Listening() { review::SetAnnounceListener({}); }
};

RepairOutcome Repaired() { return {RepairOutcome::Status::kRepaired, Changes(), 0, {}}; }

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void ReadingOrderAndStates() {
    QCOMPARE(Readings(review::ReadingOrder(Page())), kBefore);
    const review::PageDrawing after = review::DrawingAfterRepair(Page(), Changes());
    QCOMPARE(Readings(review::ReadingOrder(after, Changes())), kAfter);
    // Two identical duplicates are two buttons, each read.
    review::PageDrawing twins;
    twins.buttons = {{0, 0, 10, 10, ButtonFill::kDuplicate, "T", 5},
                     {0, 0, 10, 10, ButtonFill::kDuplicate, "T", 5}};
    QCOMPARE(Readings(review::ReadingOrder(twins)),
             QStringList({"T, key 5, duplicate", "T, key 5, duplicate"}));
    // The entry points at the copy drawn on top.
    QCOMPARE(review::ReadingOrder(Page()).back().drawn, size_t{2});
  }

  void LayoutViewListsThePageButtons() {
    frmLayout view;
    view.Fill("Device: Front Desk, Page: 1", Page(), [] { return Repaired(); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picture);
    QVERIFY(list != nullptr);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(Children(list), kBefore);
    QCOMPARE(list->child(1)->text(QAccessible::Value), QString("40"));
    // Each item lies over its button on screen, and is found there.
    QAccessibleInterface* first = list->child(0);
    QVERIFY(picture->rect().contains(picture->mapFromGlobal(first->rect().center())));
    QCOMPARE(list->childAt(first->rect().center().x(), first->rect().center().y()), first);

    QStringList missing;
    Unnamed(QAccessible::queryAccessibleInterface(&view), missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join("; ")));

    // The outcome is announced as it is shown; the items then read as the
    // repair left them.
    Listening listening;
    QTest::mouseClick(view.findChild<QPushButton*>("cmdRepair"), Qt::LeftButton);
    QObject* outcome = view.findChild<QLabel*>("Label2");
    QVERIFY(std::any_of(heard.begin(), heard.end(), [&](const Heard& h) {
      return h.type == QAccessible::Alert && h.object == outcome;
    }));
    QCOMPARE(Children(list), kAfter);
    missing.clear();
    Unnamed(QAccessible::queryAccessibleInterface(&view), missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join("; ")));
  }

  void ArrowKeysWalkTheButtons() {
    frmLayout view;
    view.Fill("Device: Front Desk, Page: 1", Page(), {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The view still opens on Repair; the drawing comes after the buttons.
    QCOMPARE(view.focusWidget(), view.findChild<QPushButton*>("cmdRepair"));
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picture);
    Listening listening;
    picture->setFocus();
    QCOMPARE(list->focusChild(), list->child(0));
    const struct {
      Qt::Key key;
      int to;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Right, 3},
                 {Qt::Key_Up, 2},    {Qt::Key_Home, 0}, {Qt::Key_Left, 0}, {Qt::Key_End, 3}};
    for (const auto& step : steps) {
      heard.clear();
      QTest::keyClick(picture, step.key);
      QCOMPARE(picture->current_button(), step.to);
      QCOMPARE(list->focusChild(), list->child(step.to));
      QVERIFY(list->child(step.to)->state().focused);
      QVERIFY(!heard.empty());
      QCOMPARE(heard.back().type, QAccessible::Focus);
      QCOMPARE(heard.back().object, picture);
      QCOMPARE(heard.back().child, step.to);
    }
  }

  void EveryWindowNamesItsControls() {
    NoRegistry registry;
    frmDialog main({}, nullptr, {&registry, nullptr, {}});
    frmAbout about({&registry, nullptr, {}});
    review::RepairDetails details(Changes(), nullptr, [] { return review::RepairReport{}; });
    for (QWidget* window : std::initializer_list<QWidget*>{&main, &about, &details}) {
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QStringList missing;
      Unnamed(QAccessible::queryAccessibleInterface(window), missing);
      QVERIFY2(missing.isEmpty(), qPrintable(window->objectName() + ": " + missing.join("; ")));
      window->hide();
    }
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
