/*
 * Shows the re-keyed buttons in a table and, when given a report function, offers to save or print
 * the repair report. The list is filled once in the constructor, but report_ is called anew
 * whenever the report or its file list is needed. Both ways out refuse a target that is an open
 * layout file, one of the report's own files among them.
 */
#include "review/repair_details.h"

#include <QHBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "review/logic/button_name.h"
#include "review/output_dialog.h"
#include "review/report_render.h"
#include "review/save_dialog.h"
#include "review/save_suggestion.h"
#include "ui/ui_text.h"
#ifdef KPX_HAVE_PRINT
#include "review/printer_check.h"
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#endif

namespace review {

RepairDetails::RepairDetails(const std::vector<RepairChange>& changes, QWidget* parent,
                             ReportFn report)
    : QDialog(parent), report_(std::move(report)) {
  setObjectName("frmRepairDetails");
  setWindowTitle(tr("Re-keyed Buttons"));
  auto* list = new QTreeWidget(this);
  list->setObjectName("lstChanges");
  list->setRootIsDecorated(false);
  list->setHeaderLabels({tr("Button"), tr("Old Key"), tr("New Key")});
  for (const RepairChange& c : changes) {
    // A duplicate that got its own slot back is no change to re-learn.
    const QString new_key = QString::fromStdString(NewKeyText(c));
    auto* item = new QTreeWidgetItem(
        list, {QString::fromStdString(ShownButtonName(c.button)), QString::number(c.old_key),
               new_key});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
  }
  // The button names take the width that the two key columns leave.
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // A row of buttons of our own: a button box reorders Tab among its
  // buttons so that it never reaches Close.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QWidget* last = list;
  // Adds a button to the row and links it into the Tab order after the one before it. With a
  // report and printing the order is list, Save Report, Print Report, Close, so the calls to `add`
  // must be made in the order shown.
  const auto add = [&](const QString& text, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    buttons->addWidget(button);
    setTabOrder(last, button);
    last = button;
    return button;
  };
  // Without a report function the buttons that lead to report_() are not made, so their handlers
  // can call it unchecked.
  if (report_) {
    connect(add(tr("&Save Report..."), "cmdSaveReport"), &QPushButton::clicked, this,
            &RepairDetails::SaveReportClicked);
#ifdef KPX_HAVE_PRINT
    connect(add(tr("&Print Report..."), "cmdPrintReport"), &QPushButton::clicked, this,
            &RepairDetails::PrintReportClicked);
#endif
  }
  connect(add(tr("&Close"), "cmdClose"), &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addLayout(buttons);
  // Wider when the report buttons share the row with Close.
  resize(report_ ? 400 : 320, 240);
}

// The layout files the report is of, and the one the program has open.
QStringList RepairDetails::OpenFiles() const {
  QStringList files;
  if (report_) {
    for (const ReportFile& f : report_().files) files << QString::fromStdString(f.path);
  }
  // Starts from the report's files, so that a report cannot replace a layout file it describes
  // even when that file is no longer open.
  return OpenLayoutFiles(files);
}

bool RepairDetails::SaveReport(const QString& path) {
  QString why;
  // Handed over as a function so that it runs once the PDF is written, just before it is put into
  // place; a file opened in the meantime is still noticed.
  const auto why_not_place = [&] { return WhyNotSaveAs(path, OpenFiles()); };
  if (WriteReportPdf(report_(), path, DefaultReportPaper(), &why, why_not_place)) return true;
  QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(),
                  tr("The report could not be saved as %1: %2").arg(QDir::toNativeSeparators(path), why),
                  QMessageBox::Ok, this);
  box.exec();
  return false;
}

void RepairDetails::SaveReportClicked() {
  const QString path =
      AskSavePath(this, {tr("Save Report"),
                         SuggestedSavePath(report_(), "-report.pdf", "repair-report.pdf"),
                         tr("PDF documents (*.pdf)"), "pdf", "dlgSaveReport",
                         [this] { return OpenFiles(); }});
  // An empty path means that no file was chosen.
  if (!path.isEmpty()) SaveReport(path);
}

void RepairDetails::PrintReportClicked() {
#ifdef KPX_HAVE_PRINT
  if (!PrinterReady(this, tr("use Save Report... to keep the report as a PDF"))) return;
  QPrinter printer(QPrinter::HighResolution);
  // Only a starting value, set before the dialog is made so that the dialog can offer it; the user
  // may pick other paper.
  printer.setPageSize(DefaultReportPaper());
  printer.setFullPage(true);  // the report keeps margins of its own
  QPrintDialog dialog(&printer, this);
  if (!ChoosePrinter(dialog, printer, OpenFiles())) return;
  QPainter painter;
  // Fails when the printer or output file cannot be opened; nothing is painted then.
  if (!painter.begin(&printer)) return;
  PaintReport(painter, printer, report_());
#endif
}

QPageSize DefaultReportPaper() {
#ifdef KPX_HAVE_PRINT
  const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  // A default printer may report no usable paper size; the locale then decides, as it does without
  // a printer.
  if (!printer.isNull() && printer.defaultPageSize().isValid()) return printer.defaultPageSize();
#endif
  return LocalePaper();
}

}  // namespace review
