#include "app/frm_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "about/frm_about.h"
#include "about/plain_file.h"
#include "app/directory_list.h"
#include "app/drive_list.h"
#include "app/file_list.h"
#include "ui/ui_metrics.h"
#include "ui/ui_text.h"
#include "inspection/inspect_choice.h"
#include "inspection/layout_path.h"
#include "settings/settings.h"

namespace {

// The lists keep Qt's '/' paths; the composed path uses the system's own
// separator, so a drive root "C:/" gives "C:\a.kpx" on Windows.
QString JoinLayoutPath(const QString& dir_path, const QString& file_path, const QString& name) {
  return QString::fromStdString(inspection::ComposeLayoutPath(
      QDir::toNativeSeparators(dir_path).toStdString(),
      QDir::toNativeSeparators(file_path).toStdString(), name.toStdString()));
}

template <typename T>
T* Place(T* widget, const char* name, QRect geometry) {
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

frmDialog::frmDialog(InspectFn inspect, about::ProgramStarter* starter,
                     about::SysInfoServices sys_info, QWidget* parent)
    : QWidget(parent),
      inspect_(std::move(inspect)),
      starter_(starter),
      sys_info_(std::move(sys_info)) {
  setObjectName("frmDialog");
  setWindowTitle(QString::fromUtf8(settings::MainCaption.data(),
                                   static_cast<qsizetype>(settings::MainCaption.size())));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  // The designed size is the client area below the menu bar.
  auto* client = new QWidget(this);
  client->setFixedSize(ui::TwipsSize(7275, 5145));
  auto* menu_bar = new QMenuBar(this);
  QMenu* help = menu_bar->addMenu(tr("&Help"));
  help->setObjectName("Help");
  QAction* info = help->addAction(tr("&Program Info"));
  info->setObjectName("info");
  QAction* about = help->addAction(tr("&About"));
  about->setObjectName("About");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menu_bar);
  layout->addWidget(client);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  drvDialog_ = Place(new DriveList(client), "drvDialog", ui::TwipsRect(120, 120, 3615, 315));
  dirDialog_ = Place(new DirectoryList(client), "dirDialog", ui::TwipsRect(120, 480, 3615, 3015));
  Place(new QLabel(tr("KPX Files in Selected Directory:"), client), "lblFilelist",
        ui::TwipsRect(3960, 120, 2775, 375));
  filDialog_ = Place(new FileList(client), "filDialog", ui::TwipsRect(3960, 480, 3135, 3015));
  filDialog_->SetPattern("*.kpx");
  filDialog_->SetPath(dirDialog_->path());
  auto* lblDialog = Place(new QLabel(tr("File to Inspect/Repair:"), client), "lblDialog",
                          ui::TwipsRect(1830, 3960, 1695, 255));
  lblDialog->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Sized for the classic dialog font; a wider desktop font grows it to the
  // left so its right edge stays by the name box.
  if (lblDialog->sizeHint().width() > lblDialog->width()) {
    QRect g = lblDialog->geometry();
    g.setLeft(std::max(0, g.right() - lblDialog->sizeHint().width()));
    lblDialog->setGeometry(g);
  }
  // Not part of the classic layout: under the lists, why Inspect is off.
  lblStatus_ = Place(new QLabel(client), "lblStatus", ui::TwipsRect(120, 3570, 7035, 315));
  lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblStatus_->setEnabled(false);  // drawn greyed, like the button it speaks for
  txtFilename_ = Place(new QLineEdit(client), "txtFilename", ui::TwipsRect(3630, 3945, 1815, 285));
  cmdOK_ =
      Place(new QPushButton(tr("&Inspect"), client), "cmdOK", ui::TwipsRect(1890, 4440, 1455, 615));
  SetInspectEnabled(false);
  cmdCancel_ = Place(new QPushButton(tr("E&xit"), client), "cmdCancel",
                     ui::TwipsRect(4050, 4440, 1335, 615));

  // As the window reads, top to bottom: drives, folders, files, the name,
  // then the buttons.
  setTabOrder(drvDialog_, dirDialog_);
  setTabOrder(dirDialog_, filDialog_);
  setTabOrder(filDialog_, txtFilename_);
  setTabOrder(txtFilename_, cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);
  txtFilename_->setFocus();

  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(refresh, &QShortcut::activated, this, &frmDialog::Refresh);
  connect(txtFilename_, &QLineEdit::textEdited, this, &frmDialog::txtFilename_Edited);

  connect(drvDialog_, &DriveList::Change, this, &frmDialog::drvDialog_Change);
  connect(dirDialog_, &DirectoryList::Change, this, &frmDialog::DirDialog_Change);
  connect(filDialog_, &FileList::PathChange, this, &frmDialog::filDialog_PathChange);
  connect(filDialog_, &FileList::FolderChanged, this, &frmDialog::Refresh);
  connect(filDialog_, &FileList::Click, this, &frmDialog::filDialog_Click);
  // As Inspect would, once the event that chose the file is done with.
  connect(filDialog_, &FileList::Activate, this, &frmDialog::filDialog_Activate,
          Qt::QueuedConnection);
  connect(cmdOK_, &QPushButton::clicked, this, &frmDialog::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmDialog::cmdCancel_Click);
  connect(info, &QAction::triggered, this, &frmDialog::info_Click);
  connect(about, &QAction::triggered, this, &frmDialog::About_Click);
}

// A change of drive or folder also disables Inspect: the old choice no
// longer names a file in the lists on show.
void frmDialog::drvDialog_Change() {
  dirDialog_->SetPath(drvDialog_->drive());
  txtFilename_->clear();
  SetInspectEnabled(false);
}

void frmDialog::DirDialog_Change() {
  filDialog_->SetPath(dirDialog_->path());
  txtFilename_->clear();
  SetInspectEnabled(false);
}

void frmDialog::filDialog_PathChange() { txtFilename_->clear(); }

QString frmDialog::ChosenPath() const {
  return JoinLayoutPath(dirDialog_->path(), filDialog_->path(), filDialog_->fileName());
}

void frmDialog::filDialog_Click() {
  txtFilename_->setText(filDialog_->fileName());
  UpdateInspect();
}

void frmDialog::filDialog_Activate() {
  if (cmdOK_->isEnabled()) cmdOK_->click();
}

void frmDialog::UpdateInspect() {
  const QString name = filDialog_->fileName();
  const QString typed = QFileInfo(QDir::fromNativeSeparators(txtFilename_->text())).fileName();
  // Enabled only for a file that still exists under exactly the listed name.
  inspection::InspectChoice choice;
  choice.typed = txtFilename_->text().toStdString();
  choice.selected = name.toStdString();
  choice.box_names_selected = !name.isEmpty() && typed.compare(name, Qt::CaseInsensitive) == 0;
  choice.selected_exists = !name.isEmpty() && about::PlainFileName(ChosenPath()) == name;
  const std::string why = inspection::WhyInspectIsOff(choice);
  cmdOK_->setEnabled(why.empty());
  ShowWhyInspectIsOff(QString::fromStdString(why));
}

void frmDialog::SetInspectEnabled(bool enabled) {
  cmdOK_->setEnabled(enabled);
  if (!enabled) {
    ShowWhyInspectIsOff(
        QString::fromStdString(inspection::WhyInspectIsOff(inspection::InspectChoice{})));
  }
}

void frmDialog::ShowWhyInspectIsOff(const QString& why) {
  lblStatus_->setText(
      QFontMetrics(lblStatus_->font()).elidedText(why, Qt::ElideMiddle, lblStatus_->width()));
  lblStatus_->setToolTip(why);
  cmdOK_->setToolTip(why);
}

void frmDialog::ShowFolder(const QString& folder) {
  {
    // The drive's own change would first take the folder list to its root.
    const QSignalBlocker quiet(drvDialog_);
    drvDialog_->SetDriveOf(folder);
  }
  dirDialog_->SetPath(folder);
}

void frmDialog::SelectFromNameBox() {
  const QString text = QDir::fromNativeSeparators(txtFilename_->text());
  if (text.contains('/')) {
    // A path names the file only in the folder on show.
    const QFileInfo typed(text);
    if (!typed.isAbsolute() || QDir(typed.absolutePath()) != QDir(filDialog_->path())) {
      filDialog_->SelectName({});
      return;
    }
    filDialog_->SelectName(typed.fileName());
    return;
  }
  filDialog_->SelectName(text);
  // A file made since the list was read: read it again rather than wait.
  if (filDialog_->fileName().isEmpty() && filDialog_->Matches(text) &&
      about::IsPlainFile(JoinLayoutPath(dirDialog_->path(), filDialog_->path(), text))) {
    filDialog_->Refresh();
    filDialog_->SelectName(text);
  }
}

void frmDialog::txtFilename_Edited(const QString& text) {
  // A full path to a file elsewhere moves the lists to its folder; the box
  // keeps what was typed.
  const QFileInfo typed(QDir::fromNativeSeparators(text));
  const bool path = text.contains('/') || text.contains(QDir::separator());
  if (path && typed.isAbsolute() && typed.isFile() &&
      QDir(typed.absolutePath()) != QDir(filDialog_->path())) {
    const int cursor = txtFilename_->cursorPosition();
    ShowFolder(typed.absolutePath());
    txtFilename_->setText(text);
    txtFilename_->setCursorPosition(cursor);
  }
  SelectFromNameBox();
  UpdateInspect();
}

void frmDialog::Refresh() {
  filDialog_->Refresh();
  SelectFromNameBox();
  UpdateInspect();
}

bool frmDialog::OpenPath(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) {
    ShowFolder(info.absoluteFilePath());
    return true;
  }
  if (!info.isFile()) return false;
  ShowFolder(info.absolutePath());
  filDialog_->SelectName(info.fileName());
  // As a click fills it: the listed name, or the file's own when the list
  // does not show it.
  const QString listed = filDialog_->fileName();
  txtFilename_->setText(listed.isEmpty() ? info.fileName() : listed);
  UpdateInspect();
  return true;
}

void frmDialog::cmdOK_Click() {
  if (inspect_) inspect_(ChosenPath());
}

void frmDialog::cmdCancel_Click() { close(); }

QString frmDialog::ReadmePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QStringList candidates = {dir + "/Readme.txt", dir + "/../share/doc/kpxrepair/Readme.txt"};
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).absoluteFilePath();
  }
  return candidates.front();
}

void frmDialog::info_Click() {
  // The editor decides what to show if the read-me is missing.
#ifdef _WIN32
  // The read-me is named without a folder: the editor starts in the
  // program's own folder, where it is installed.
  const QString program = "Notepad.exe";
  const QString readme = "Readme.txt";
  const bool started = starter_->StartIn(QCoreApplication::applicationDirPath(), program, {readme});
#else
  // xdg-open only hands the file on, and says in its exit status whether a
  // viewer took it.
  const QString program = "xdg-open";
  const QString readme = ReadmePath();
  const QPointer<frmDialog> window(this);
  const bool started =
      starter_->StartWatched(program, {readme}, [window, program, readme](const QString& message) {
        if (window) window->ShowProgramInfoFailure(program, readme, message);
      });
#endif
  if (started) return;
  ShowProgramInfoFailure(program, readme, {});
}

void frmDialog::ShowProgramInfoFailure(const QString& program, const QString& readme,
                                       const QString& message) {
  const QString file = QDir::toNativeSeparators(readme);
  const QString text =
      message.isEmpty()
          ? tr("The read-me cannot be shown: %1 could not be started to open %2.")
                .arg(program, file)
          : tr("The read-me cannot be shown: %1 could not open %2.").arg(program, file);
  QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(), text, QMessageBox::Ok, this);
  box.setObjectName("msgProgramInfo");
  // In the program's own words, as it wrote them to its error output.
  if (!message.isEmpty()) box.setInformativeText(message);
  box.exec();
}

void frmDialog::About_Click() {
  frmAbout about(sys_info_, this);
  about.exec();
}
