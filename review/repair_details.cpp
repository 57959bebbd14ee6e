#include "review/repair_details.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace review {

RepairDetails::RepairDetails(const std::vector<RepairChange>& changes, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmRepairDetails");
  setWindowTitle(tr("Re-keyed Buttons"));
  auto* list = new QTreeWidget(this);
  list->setObjectName("lstChanges");
  list->setRootIsDecorated(false);
  list->setHeaderLabels({tr("Button"), tr("Old Key"), tr("New Key")});
  for (const RepairChange& c : changes) {
    auto* item = new QTreeWidgetItem(
        list,
        {QString::fromStdString(c.button), QString::number(c.old_key), QString::number(c.new_key)});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
  }
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(buttons);
  resize(320, 240);
}

}  // namespace review
