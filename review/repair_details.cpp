#include "review/repair_details.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "review/report_render.h"
#include "review/save_suggestion.h"
#include "review/ui_text.h"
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
    const QString new_key = c.key_changed() ? QString::number(c.new_key) : tr("kept");
    auto* item = new QTreeWidgetItem(
        list, {QString::fromStdString(c.button), QString::number(c.old_key), new_key});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
  }
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  if (report_) {
    QPushButton* save = buttons->addButton(tr("Save Report..."), QDialogButtonBox::ActionRole);
    save->setObjectName("cmdSaveReport");
    connect(save, &QPushButton::clicked, this, &RepairDetails::SaveReportClicked);
#ifdef KPX_HAVE_PRINT
    QPushButton* print = buttons->addButton(tr("Print Report..."), QDialogButtonBox::ActionRole);
    print->setObjectName("cmdPrintReport");
    connect(print, &QPushButton::clicked, this, &RepairDetails::PrintReportClicked);
#endif
  }
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(buttons);
  resize(report_ ? 400 : 320, 240);
}

bool RepairDetails::SaveReport(const QString& path) {
  QString why;
  if (WriteReportPdf(report_(), path, DefaultReportPaper(), &why)) return true;
  QMessageBox box(QMessageBox::Warning, ui::ProgramTitle(),
                  tr("The report could not be saved as %1: %2").arg(QDir::toNativeSeparators(path), why),
                  QMessageBox::Ok, this);
  box.exec();
  return false;
}

void RepairDetails::SaveReportClicked() {
  const QFileInfo start(SuggestedSavePath(report_(), "-report.pdf", "repair-report.pdf"));
  QFileDialog dialog(this, tr("Save Report"), start.absolutePath(), tr("PDF documents (*.pdf)"));
  dialog.setObjectName("dlgSaveReport");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("pdf");
  dialog.selectFile(start.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveReport(dialog.selectedFiles().front());
}

void RepairDetails::PrintReportClicked() {
#ifdef KPX_HAVE_PRINT
  if (!PrinterReady(this, tr("keep the report as a PDF with Save Report..."))) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(DefaultReportPaper());
  printer.setFullPage(true);  // the report keeps margins of its own
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  QPainter painter;
  if (!painter.begin(&printer)) return;
  PaintReport(painter, printer, report_());
#endif
}

QPageSize DefaultReportPaper() {
#ifdef KPX_HAVE_PRINT
  const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  if (!printer.isNull() && printer.defaultPageSize().isValid()) return printer.defaultPageSize();
#endif
  return LocalePaper();
}

}  // namespace review
