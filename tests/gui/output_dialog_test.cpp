// Save Report and Save Picture As... never write over the open layout file
// or any other database, by whatever name it is chosen: the dialog says why
// and stays open, and every file stays byte for byte as it was.
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#ifdef KPX_HAVE_PRINT
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#endif

#include "inspection/global.h"
#include "modal_helper.h"
#include "review/page_picture.h"
#include "review/repair_details.h"
#include "settings/settings.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

review::RepairReport ReportOf(const QString& layout) {
  review::RepairReport report;
  report.made = "2026-01-02 03:04";
  review::ReportFile file;
  file.path = layout.toStdString();
  file.counts = {1, 1, 0, 0};
  report.files.push_back(file);
  return report;
}

// What a save dialog did with a chosen name.
struct Choice {
  bool refused = false;      // the refusal's message box came up
  QString text;              // its text
  bool stayed_open = false;  // the dialog was still up after it
};

// Opens the dialog with `open`, chooses `target` in it and presses Save; a
// refusal is noted and the dialog then cancelled, Qt's question whether to
// replace a file answered yes.
Choice Choose(const QString& target, const std::function<void()>& open) {
  Choice choice;
  gui_test::OnNextModal([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(files);
    gui_test::OnNextModal(
        [&](QWidget* box) {
          choice.refused = box->objectName() == "msgOutputRefused";
          auto* message = qobject_cast<QMessageBox*>(box);
          if (message) choice.text = message->text();
          // Qt's own question whether to replace an ordinary file: yes.
          QAbstractButton* yes = message ? message->button(QMessageBox::Yes) : nullptr;
          if (!choice.refused && yes) {
            yes->click();
          } else {
            box->close();
          }
        },
        dialog);
    files->selectFile(target);
    static_cast<QDialog*>(files)->accept();  // as its Save button does
    choice.stayed_open = files->isVisible();
    if (files->isVisible()) files->reject();
  });
  open();
  return choice;
}

}  // namespace

class OutputDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QTemporaryDir& dir_ = *tmp_;
    QVERIFY(dir_.isValid());
    layout_ = dir_.filePath("front.kpx");
    QVERIFY(QFile::copy(QStringLiteral(KPX_SOURCE_DIR "/examples/sample.kpx"), layout_));
    QFile(layout_).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(QDir(dir_.path()).mkdir("sub"));
    QVERIFY(QFile::copy(QStringLiteral(KPX_SAMPLES_DIR "/nwind.mdb"), dir_.filePath("nwind.pdf")));
    QVERIFY(QFile::link(layout_, dir_.filePath("link.pdf")));
    std::filesystem::create_hard_link(layout_.toStdString(), dir_.filePath("hard.pdf").toStdString());
    const std::string open = layout_.toStdString();
    inspection::Global.LayoutDatabase = inspection::DefaultWorkspace().OpenDatabase(
        open, std::string(settings::DatabasePassword));
    QVERIFY(inspection::Global.LayoutDatabase.IsOpen());
  }
  void cleanup() { inspection::Global.LayoutDatabase.Close(); }

  void RefusedChoicesKeepTheDialogOpen_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("says");
    QTest::newRow("the layout file") << "front.kpx" << "it is the layout file itself";
    QTest::newRow("a hard link") << "hard.pdf" << "under another name";
    QTest::newRow("a symbolic link") << "link.pdf" << "under another name";
    // The dialog may tidy the spelling before it is seen: either refusal.
    QTest::newRow("another spelling") << "sub/../front.kpx" << "it is the layout file";
    QTest::newRow("a database named .pdf") << "nwind.pdf" << "it is a database";
  }

  void RefusedChoicesKeepTheDialogOpen() {
    QFETCH(QString, target);
    QFETCH(QString, says);
    const QString path = Folder() + "/" + target;
    const QStringList names = QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden);
    const QByteArray layout = Bytes(layout_);
    const QByteArray there = Bytes(path);

    review::RepairDetails details({}, nullptr, [&] { return ReportOf(layout_); });
    details.show();
    const Choice report = Choose(path, [&] {
      QTest::mouseClick(details.findChild<QPushButton*>("cmdSaveReport"), Qt::LeftButton);
    });
    QVERIFY(report.refused);
    QVERIFY2(report.text.contains(says), qPrintable(report.text));
    QVERIFY(report.stayed_open);

    review::PagePicture picture;
    picture.SetSavePath(In("front-page.png"));
    const Choice saved = Choose(path, [&] { picture.SavePictureAs(); });
    QVERIFY(saved.refused);
    QVERIFY2(saved.text.contains(says), qPrintable(saved.text));
    QVERIFY(saved.stayed_open);

    QCOMPARE(Bytes(layout_), layout);
    QCOMPARE(Bytes(path), there);
    QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden), names);
  }

  // A picture chosen where an ordinary file is replaces it whole.
  void AnOrdinaryFileIsReplaced() {
    const QString path = In("old.png");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();
    review::PagePicture picture;
    picture.resize(200, 200);
    picture.SetDrawing({});
    picture.SetSavePath(path);
    const Choice saved = Choose(path, [&] { picture.SavePictureAs(); });
    QVERIFY(!saved.refused);
    QVERIFY(Bytes(path).startsWith("\x89PNG"));
  }

  // The check is asked again right before the finished file is put into
  // place: a name that became a database meanwhile is not replaced.
  void AFileThatBecameADatabaseIsNotReplaced() {
    const QString path = In("nwind.pdf");
    const QByteArray there = Bytes(path);
    review::RepairDetails details({}, nullptr, [&] { return ReportOf(layout_); });
    QString text;
    gui_test::OnNextModal([&](QWidget* box) {
      if (auto* message = qobject_cast<QMessageBox*>(box)) text = message->text();
      box->close();
    });
    QVERIFY(!details.SaveReport(path));
    QVERIFY2(text.contains("it is a database"), qPrintable(text));
    QCOMPARE(Bytes(path), there);
    QCOMPARE(QDir(Folder()).entryList({"nwind.pdf*"}, QDir::Files | QDir::Hidden).size(), 1);
  }

#ifdef KPX_HAVE_PRINT
  // Qt's print dialog prints to a file too: the layout file is refused
  // there, and the dialog is shown again.
  void PrintToTheLayoutFileIsRefused() {
    const QByteArray layout = Bytes(layout_);
    review::RepairDetails details({}, nullptr, [&] { return ReportOf(layout_); });
    details.show();
    QString text;
    bool again = false;
    // Each modal window in turn: the print dialog, Qt's own question whether
    // to overwrite the file (yes), the refusal, the print dialog again.
    QTimer timer;
    timer.setInterval(5);
    QPointer<QWidget> handled;
    connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == &details || !modal->isVisible() || modal == handled) return;
      auto* message = qobject_cast<QMessageBox*>(modal);
      if (qobject_cast<QPrintDialog*>(modal) && text.isEmpty()) {
        auto* printers = modal->findChild<QComboBox*>("printers");
        auto* file_name = modal->findChild<QLineEdit*>("filename");
        handled = modal;
        if (!printers || !file_name) return (void)QMetaObject::invokeMethod(modal, "reject");
        printers->setCurrentIndex(printers->count() - 1);  // the PDF file
        file_name->setText(layout_);
        QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
      } else if (qobject_cast<QPrintDialog*>(modal)) {
        again = true;
        timer.stop();
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
      } else if (message && message->objectName() == "msgOutputRefused") {
        text = message->text();
        handled = nullptr;
        message->close();
      } else if (message && message->button(QMessageBox::Yes)) {
        message->button(QMessageBox::Yes)->click();
      } else {
        modal->close();
      }
    });
    timer.start();
    QTest::mouseClick(details.findChild<QPushButton*>("cmdPrintReport"), Qt::LeftButton);
    QVERIFY2(text.contains("it is the layout file itself"), qPrintable(text));
    QVERIFY(again);
    QCOMPARE(Bytes(layout_), layout);
  }
#endif

 private:
  std::unique_ptr<QTemporaryDir> tmp_;  // afresh for every test
  QString layout_;
  QString Folder() const { return tmp_->path(); }
  QString In(const QString& name) const { return tmp_->filePath(name); }
};

QTEST_MAIN(OutputDialogTest)
#include "output_dialog_test.moc"
