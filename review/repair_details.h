// Small list of the buttons a repair re-keyed, so the user knows which ones
// to re-learn. The drawing itself shows no keys.
#pragma once

#include <QDialog>
#include <vector>

#include "review/repair_outcome.h"

namespace review {

class RepairDetails : public QDialog {
  Q_OBJECT

 public:
  explicit RepairDetails(const std::vector<RepairChange>& changes, QWidget* parent = nullptr);
};

}  // namespace review
