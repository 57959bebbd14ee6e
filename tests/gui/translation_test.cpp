// The German translation: every window shows German where it showed
// English, and each translation keeps its source's placeholders and
// access key.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>

#include "about/frm_about.h"
#include "app/frm_dialog.h"
#include "modal_helper.h"
#include "review/frm_layout.h"
#include "settings/settings.h"
#include "ui/ui_text.h"

using review::RepairOutcome;

namespace {

// Answers each query with nothing, so the windows' texts do not depend on the registry of the
// machine that runs the test.
class NoRegistry : public about::Registry {
 public:
  std::optional<about::RegistryValue> QueryValue(uint32_t, std::string_view,
                                                 std::string_view) const override {
    return std::nullopt;
  }
};

// Refuses each start, so a scene launches no program through it.
class NoStarter : public about::ProgramStarter {
 public:
  bool Start(const QString&, const QStringList&) override { return false; }
};

// One message element of a .ts file. When forms is not empty it holds the translations, and
// translation is then at most the white space between the tags.
struct Message {
  QString context, source, translation;
  QStringList forms;  // a plural's translations, one per number form
  bool finished = true;
};

// Reads the .ts; a carriage return is stored as <byte value="xd"/>.
QList<Message> ReadTs(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty list as malformed XML, which the
  // completeness test takes as a failure.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader xml(&file);
  QList<Message> out;
  // text points to the string that collects character data, or is null between the elements of
  // interest, so that indentation there is dropped.
  QString context, *text = nullptr;
  Message m;
  while (!xml.atEnd()) {
    xml.readNext();
    const auto name = xml.name();
    if (xml.isStartElement()) {
      if (name == u"name") context = xml.readElementText();
      // Starting afresh clears the forms and text of the message before; the context carries over,
      // as one name element serves the messages after it.
      if (name == u"message") m = {context, {}, {}, {}, true};
      if (name == u"source") text = &m.source;
      if (name == u"translation") {
        text = &m.translation;
        const auto type = xml.attributes().value("type");
        m.finished = type != u"unfinished" && type != u"vanished" && type != u"obsolete";
      }
      if (name == u"numerusform") {
        // The pointer into forms stays valid because it is reset at the form's end tag, before
        // another append can move the strings.
        m.forms << QString();
        text = &m.forms.last();
      }
      if (name == u"byte" && text) *text += QChar(xml.attributes().value("value").toInt(nullptr, 16));
    } else if (xml.isCharacters() && text) {
      *text += xml.text();
    } else if (xml.isEndElement()) {
      if (name == u"source" || name == u"translation" || name == u"numerusform") text = nullptr;
      if (name == u"message") out << m;
    }
  }
  // A parse error discards what was read so far, so a half-read file cannot pass for a complete
  // one.
  return xml.hasError() ? QList<Message>{} : out;
}

// Every text a user sees in `window`: its title, labels, buttons, menus
// and list headers.
QStringList Texts(QWidget* window) {
  QStringList out{window->windowTitle()};
  // isHidden() looks at the widget's own flag, so a label inside a hidden parent is still
  // collected.
  for (auto* label : window->findChildren<QLabel*>())
    if (!label->isHidden()) out << label->text();
  for (auto* button : window->findChildren<QAbstractButton*>())
    if (!button->isHidden()) out << button->text();
  // Menus are read without a check for hidden ones, since a menu stays hidden until it is opened.
  for (auto* menu : window->findChildren<QMenu*>()) {
    out << menu->title();
    for (QAction* action : menu->actions()) out << action->text();
  }
  for (auto* tree : window->findChildren<QTreeWidget*>())
    for (int i = 0; i < tree->columnCount(); ++i) out << tree->headerItem()->text(i);
  // Separators and buttons with only an icon have empty texts, which would say nothing about the
  // language.
  out.removeAll(QString());
  return out;
}

// The one repaired button repeats the name, the figures 80, 20, 120, 60 and the 40 of the invalid
// button in Page(), so outcome and page fit together.
RepairOutcome Repaired() {
  return {RepairOutcome::Status::kRepaired, {{"BAD.BTN", 80, 20, 120, 60, 40, 13}}, 0, {}, 0, 0};
}

review::PageDrawing Page() {
  review::PageDrawing page;
  page.buttons = {{20, 20, 60, 60, review::ButtonFill::kDuplicate, "DUP_A.BTN", 9},
                  {80, 20, 120, 60, review::ButtonFill::kInvalid, "BAD.BTN", 40}};
  return page;
}

QString MainCaption() {
  return QString::fromUtf8(settings::MainCaption.data(), qsizetype(settings::MainCaption.size()));
}

// Each scene opens one window (or message box) and returns what it shows.
using Scene = std::function<QStringList()>;

// The window is given the addresses of registry and starter, so they are declared first and
// destroyed after it. The texts are copied out while the window still exists.
QStringList MainWindow() {
  NoRegistry registry;
  NoStarter starter;
  frmDialog window({}, &starter, {&registry, &starter, {}});
  window.show();
  return Texts(&window);
}

QStringList AboutWindow() {
  NoRegistry registry;
  NoStarter starter;
  frmAbout window({&registry, &starter, {}});
  window.show();
  return Texts(&window);
}

// The layout view as the question, after a repair, after a failed one,
// with the stop question, the rebuild offer and the re-keyed buttons.
QStringList LayoutFlow(const RepairOutcome& outcome, bool stop_question, bool details) {
  QStringList texts;
  // Each handler is set before the step that opens its window, because a modal dialog hands
  // control back only once it is closed. The handlers can use this function's locals by reference
  // for the same reason.
  gui_test::OnNextModal([&](QWidget* view) {
    texts << Texts(view);
    if (stop_question) {
      gui_test::OnNextModal(
          [&](QWidget* box) {
            texts << Texts(box);
            // The answer is No because the steps below still need the view open to click its
            // repair button.
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
          },
          view);
      QTest::keyClick(view, Qt::Key_Escape);
    }
    bool offered = false;
    if (outcome.status == RepairOutcome::Status::kError) {
      gui_test::OnNextModal(
          [&](QWidget* box) {
            texts << Texts(box);
            offered = true;
            box->close();
          },
          view);
    }
    view->findChild<QPushButton*>("cmdRepair")->click();
    // The rebuild offer has to have come and gone by the time click() returns, and only for an
    // engine error.
    QVERIFY(offered == (outcome.status == RepairOutcome::Status::kError));
    texts << Texts(view);
    if (details) {
      gui_test::OnNextModal(
          [&](QWidget* list) {
            texts << Texts(list);
            list->close();
          },
          view);
      view->findChild<QPushButton*>("cmdDetails")->click();
    }
    view->close();
  });
  // The repair callback just returns the prepared outcome, so no layout file is repaired here.
  frmLayout::ShowPage("Device: Front, Page: 1", Page(), [outcome] { return outcome; }, nullptr, {},
                      {"/layouts/front.kpx", 1, 3, {}, {}});
  return texts;
}

// The test runs each scene twice, in English and in German, and pairs the results by index. The
// list holds functions, so no widget is created before the application object exists.
const QList<std::pair<const char*, Scene>> kScenes = {
    {"main window", MainWindow},
    {"about window", AboutWindow},
    {"layout view, repaired", [] { return LayoutFlow(Repaired(), true, true); }},
    {"layout view, unrepairable",
     [] { return LayoutFlow({RepairOutcome::Status::kUnrepairable, {}, 0, {}, 2, 0}, false, false); }},
    {"layout view, engine error",
     [] { return LayoutFlow({RepairOutcome::Status::kError, {}, 1016, "damaged", 0, 0}, false, false); }},
};

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void TsIsCompleteAndKeepsPlaceholders() {
    const QStringList files = QDir(KPX_TS_DIR).entryList({"*.ts"});
    QVERIFY(files.contains("kpxrepair_de.ts"));
    QList<Message> messages;
    for (const QString& name : files) {
      const QList<Message> read = ReadTs(QDir(KPX_TS_DIR).filePath(name));
      QVERIFY2(!read.isEmpty(), qPrintable(name));
      messages << read;
    }
    static const QRegularExpression placeholder("%(\\d+|n)");
    // An access key is a lone '&' before a letter; "&&" is a literal one.
    static const QRegularExpression access_key("(^|[^&])&[^&\\s]");
    // Sorting lets a translation reorder its placeholders, while repeats still count: "%1 of %2"
    // and "%2 von %1" both give 1, 2, but "%1 %1" does not match "%1".
    auto all = [](const QRegularExpression& re, const QString& s) {
      QStringList found;
      for (auto it = re.globalMatch(s); it.hasNext();) found << it.next().captured(1);
      found.sort();
      return found;
    };
    for (const Message& m : messages) {
      const QByteArray where = (m.context + ": " + m.source).toUtf8();
      QVERIFY2(m.finished, where);
      // A plural message has each of its forms checked against the one source text, so every form
      // must keep %n if the source has it.
      const QStringList translations = m.forms.isEmpty() ? QStringList{m.translation} : m.forms;
      for (const QString& t : translations) {
        QVERIFY2(!t.isEmpty(), where);
        QCOMPARE(all(placeholder, t), all(placeholder, m.source));
        // Only the presence of an access key is compared, not its letter: "&File" and "&Datei"
        // agree, and "Save && Close" counts as having none.
        QVERIFY2(access_key.match(t).hasMatch() == access_key.match(m.source).hasMatch(), where);
        QCOMPARE(t.count('\r'), m.source.count('\r'));
      }
    }
  }

  void EveryWindowIsInGerman() {
    // Texts that read the same in German ("OK", "Version") may stay.
    QList<QRegularExpression> same;
    for (const Message& m : ReadTs(QDir(KPX_TS_DIR).filePath("kpxrepair_de.ts"))) {
      if (m.translation != m.source) continue;
      QString pattern = QRegularExpression::escape(ui::DisplayText(m.source));
      // A placeholder is filled in by the time a window shows the text, so it becomes a wildcard:
      // "Page %1" then matches "Page 3".
      pattern.replace(QRegularExpression("\\\\%(\\d+|n)"), ".*");  // escape() writes \\%1
      // The whole text has to match, so an entry for "OK" does not excuse a longer text that
      // contains it.
      same << QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    }
    auto reads_the_same = [&same](const QString& text) {
      return std::any_of(same.begin(), same.end(),
                         [&text](const QRegularExpression& re) { return re.match(text).hasMatch(); });
    };
    QLocale::setDefault(QLocale(QLocale::English));
    QList<QStringList> english;
    // The English texts have to be gathered before a translator is installed, as they are what the
    // German run is compared with.
    for (const auto& [name, scene] : kScenes) english << scene();

    QTranslator german;
    QVERIFY(german.load(QLocale(QLocale::German), "kpxrepair", "_", KPX_QM_DIR));
    QVERIFY(QCoreApplication::installTranslator(&german));
    QTranslator qt_german;
    // Qt's own texts: beside ours where the build put them (Windows), else
    // the system's Qt.
    if (qt_german.load(QLocale(QLocale::German), "qtbase", "_", KPX_QM_DIR) ||
        qt_german.load(QLocale(QLocale::German), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(&qt_german);
    for (qsizetype i = 0; i < kScenes.size(); ++i) {
      // The scene builds its windows anew, so their texts are looked up with the translators in
      // place.
      const QStringList shown = kScenes[i].second();
      // A scene that showed nothing would otherwise pass, having no text to compare.
      QVERIFY2(!shown.isEmpty() && !english[i].isEmpty(), kScenes[i].first);
      for (const QString& text : shown) {
        // Names, numbers and paths are the file's or the settings', not
        // texts of the program.
        const bool own = text.contains(QRegularExpression("[a-z]{2}")) &&
                         !text.contains(ui::ProgramTitle()) && text != MainCaption() && !text.endsWith(".kpx") &&
                         !text.startsWith("Device:") && !text.endsWith(".BTN");
        // A text fails only if it is the program's own, has no identical translation and also
        // appears somewhere in the same scene's English list. A number such as "1016" is not
        // checked, as it lacks two lower-case letters in a row.
        QVERIFY2(!own || reads_the_same(text) || !english[i].contains(text),
                 qPrintable(QString("%1 still shows \"%2\"").arg(kScenes[i].first, text)));
      }
    }
    // The translators are locals, so they are taken out before they go out of scope, and later
    // windows show the source texts again.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::removeTranslator(&qt_german);
  }
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
