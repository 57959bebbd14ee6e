/*
 * Builds a fixed-size dialog from positions in twips, fills in its texts and stretches the layout
 * to fit them. The constructor makes the widgets first, then Form_Load sets the final texts, then
 * FitToText measures them. That order matters, because FitToText reads the labels' texts and looks
 * the separator lines up by name. The System Info button passes the stored services on to
 * about::StartSysInfo.
 */
#include "about/frm_about.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "ui/ui_metrics.h"
#include "ui/ui_text.h"
#include "settings/settings.h"

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// Works on a copy of the widget's palette, so its other colours stay as they are.
void SetTextColour(QWidget* widget, QColor colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  widget->setPalette(p);
}

// One line of the etched separator: a filled strip `thickness` pixels high.
void MakeLine(QWidget* parent, const char* name, int x1_twips, int x2_twips, int y_twips,
              int thickness, QColor colour) {
  auto* line = new QWidget(parent);
  line->setObjectName(name);
  const int x1 = ui::Px(x1_twips);
  // Both ends are converted before subtracting. The two lines start at 225 and 240 twips, yet both
  // end on the pixel for 5450, whatever the rounding.
  line->setGeometry(x1, ui::Px(y_twips), ui::Px(x2_twips) - x1, thickness);
  // A plain child widget does not fill its own background without this, and the colour set below
  // would not show.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, colour);
  line->setPalette(p);
}

}  // namespace

// The window keeps its own copy of `services`, but the registry and starter in it are bare
// pointers, so both objects must outlive the window.
frmAbout::frmAbout(about::SysInfoServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("frmAbout");
  setWindowTitle(tr("About"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(ui::TwipsSize(5655, 3630));

  lblTitle_ = MakeLabel(this, "lblTitle", ui::ProgramTitle(), ui::TwipsRect(1050, 240, 3885, 480));
  QFont title_font = lblTitle_->font();
  title_font.setBold(true);
  // A 9 point dialog font gives an 11.25 point title.
  title_font.setPointSizeF(title_font.pointSizeF() * 1.25);
  lblTitle_->setFont(title_font);
  lblTitle_->setWordWrap(true);  // a large font breaks it rather than cutting it off
  SetTextColour(lblTitle_, QColor(0, 0, 0));
  lblVersion_ = MakeLabel(this, "lblVersion", tr("Version"), ui::TwipsRect(1050, 780, 3885, 225));
  lblDescription_ = MakeLabel(this, "lblDescription", tr("App Description"),
                              ui::TwipsRect(1050, 1125, 3885, 1170));
  lblDescription_->setWordWrap(true);
  SetTextColour(lblDescription_, QColor(0, 0, 0));

  // Grey over white, one pixel apart: an etched separator.
  MakeLine(this, "Line1_1", 225, 5450, 2430, 1, QColor(128, 128, 128));
  MakeLine(this, "Line1_0", 240, 5450, 2445, 2, QColor(255, 255, 255));

  cmdOK_ = new QPushButton(tr("OK"), this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(ui::TwipsRect(2197, 2625, 1260, 345));
  cmdOK_->setDefault(true);  // Esc is QDialog's reject, which closes as OK does
  cmdSysInfo_ = new QPushButton(tr("&System Info..."), this);
  cmdSysInfo_->setObjectName("cmdSysInfo");
  cmdSysInfo_->setGeometry(ui::TwipsRect(2212, 3075, 1245, 345));
  setTabOrder(cmdOK_, cmdSysInfo_);
  cmdOK_->setFocus();

  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdSysInfo_, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
  Form_Load();
  FitToText();
}

// Runs once per window. A second call would find everything already grown, leave `shift` at 0 and
// set the height back to the designed one.
void frmAbout::FitToText() {
  // The designed places suit the classic dialog font. Each label grows to
  // what its text needs at its width, and whatever stands below it moves
  // down as far, so a taller font never hides a line under the separator.
  int shift = 0;
  for (QLabel* label : {lblTitle_, lblVersion_, lblDescription_}) {
    QRect g = label->geometry().translated(0, shift);
    const QSize hint = label->sizeHint();
    // A wrapping label keeps its width and grows only downwards; a single-line one may widen as
    // well.
    const int needed = label->wordWrap() ? label->heightForWidth(g.width()) : hint.height();
    if (!label->wordWrap() && hint.width() > g.width()) {
      // setLeft leaves the right edge in place, and setWidth then sets it from the new left. A
      // label at x 70, 259 wide, has its centre at 199, so a hint of 300 moves it to x 49. The
      // lower bound of 0 keeps the start of the text inside the window.
      g.setLeft(std::max(0, g.center().x() - hint.width() / 2));
      g.setWidth(hint.width());
    }
    // `shift` is a running total. If the title has 32 pixels and needs 40, it becomes 8, and
    // everything further down starts 8 pixels lower before its own growth is added.
    if (needed > g.height()) {
      shift += needed - g.height();
      g.setHeight(needed);
    }
    label->setGeometry(g);
  }
  // These names must stay equal to those given to MakeLine: findChild returns null for an unknown
  // name, and the pointers are used directly.
  for (QWidget* line : {findChild<QWidget*>("Line1_1"), findChild<QWidget*>("Line1_0")}) {
    line->move(line->pos() + QPoint(0, shift));
  }
  // The buttons likewise keep their centres and grow to their captions.
  for (QPushButton* button : {cmdOK_, cmdSysInfo_}) {
    QRect g = button->geometry().translated(0, shift);
    const QSize hint = button->sizeHint();
    if (hint.width() > g.width()) {
      g.setLeft(std::max(0, g.center().x() - hint.width() / 2));
      g.setWidth(hint.width());
    }
    if (hint.height() > g.height()) {
      // Growth of the OK button pushes the System Info button down too; growth of the second one
      // only adds to the window's height.
      shift += hint.height() - g.height();
      g.setHeight(hint.height());
    }
    button->setGeometry(g);
  }
  // Counted from the designed size, not the current one. Only the height follows the texts.
  setFixedSize(ui::TwipsSize(5655, 3630) + QSize(0, shift));
}

void frmAbout::Form_Load() {
  lblVersion_->setText(QStringLiteral("Version %1.%2.%3")
                           .arg(settings::VersionMajor)
                           .arg(settings::VersionMinor)
                           .arg(settings::VersionRevision));
  setWindowTitle(QStringLiteral("About ") + ui::ProgramTitle());
  lblTitle_->setText(ui::ProgramTitle());
  const std::string description = std::string(settings::CreditLine) + "\r\r" +
                                  "To report any errors or suggest any improvements, " +
                                  "please send e-mail to:" + "\r" +
                                  std::string(settings::ContactAddress);
  lblDescription_->setText(ui::DisplayText(description));
}

void frmAbout::cmdSysInfo_Click() { about::StartSysInfo(services_, this); }
