// The Qt dialogs behind the core's prompts.
#include "orvenna/app/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>

#include "orvenna/app/BusyCursor.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/Settings.h"
#include "orvenna/app/Translation.h"
#include "orvenna/exchange/Import.h"

namespace orvenna::app {

// Runs modal Qt dialogs and hands the answers back as plain strings, enums, flags and optionals.
// Each call blocks until the user answers, and cancelling comes back as an empty value, Cancel or
// false. The file dialogs share one course: they start in the folder remembered in the settings
// under a key, and store a new one only after a choice is accepted. Filter strings from the core
// pass through NameFilters, and most of the texts through Shown, while file names cross as UTF-8
// without translation.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  QStringList filters;
  // The parts come in pairs, description then patterns, so "Text|*.txt;*.csv" gives the one entry
  // "Text (*.txt *.csv)". A last part without a partner is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    // A description that ends in its own patterns is shown as it is; Qt takes them from it.
    const QString description = TranslatedMessage(parts[i]);
    const qsizetype open = description.lastIndexOf(u'(');
    // Both sides are compared as lists of patterns, so extra spaces make no difference. "Text
    // (*.txt *.csv)" with "*.txt;*.csv" is kept as it stands, where adding the patterns again
    // would show them twice.
    if (open >= 0 && description.endsWith(u')') &&
        description.mid(open + 1, description.size() - open - 2).split(u' ', Qt::SkipEmptyParts) ==
            patterns.split(u' ', Qt::SkipEmptyParts)) {
      filters << description;
    } else {
      filters << description + " (" + patterns + ")";
    }
  }
  return filters;
}

namespace {

// What the core asks or tells, in the user's language.
QString Shown(const std::string& message) { return TranslatedMessage(MessageText(message)); }

}  // namespace

QWidget* QtDialogs::Parent() const {
  // With neither an asking widget nor an active window this is null, and the dialog then opens
  // without a parent.
  return Asker() ? Asker()->window() : QApplication::activeWindow();
}

void QtDialogs::ShowMessage(const std::string& text) {
  // Declared before the box, so it is destroyed after it and covers the whole time the box is
  // open.
  const NormalCursor pointer;
  QMessageBox box(QMessageBox::NoIcon, Shown(kApplicationTitle), Shown(text), QMessageBox::Ok,
                  Parent());
  box.exec();
}

catalogue::Answer QtDialogs::AskYesNoCancel(const std::string& text, const std::string& caption) {
  const NormalCursor pointer;
  QMessageBox box(QMessageBox::NoIcon, Shown(caption), Shown(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Parent());
  // Esc and the window's close button count as Cancel, which the default branch below also returns
  // for anything but Yes and No.
  box.setEscapeButton(QMessageBox::Cancel);
  if (!AskedAbout().empty()) {
    box.setInformativeText(QDir::toNativeSeparators(QString::fromStdString(AskedAbout())));
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return catalogue::Answer::Yes;
    case QMessageBox::No:
      return catalogue::Answer::No;
    default:
      return catalogue::Answer::Cancel;
  }
}

std::string QtDialogs::AskSaveFileName(catalogue::SaveFileRequest& request) {
  const NormalCursor pointer;
  QFileDialog dialog(Parent());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QString extension = QString::fromStdString(request.defaultExtension);
  // ".txt" and "txt" must end up the same, since the extension is also part of the settings key:
  // both give "save-txt".
  if (extension.startsWith(u'.')) extension.remove(0, 1);
  dialog.setDefaultSuffix(extension);
  const QStringList filters = NameFilters(request.filter);
  dialog.setNameFilters(filters);
  // filterEntry counts from zero. Entry 0 is what Qt selects by itself, and a number outside the
  // list is ignored.
  if (request.filterEntry > 0 && request.filterEntry < filters.size()) {
    dialog.selectNameFilter(filters[request.filterEntry]);
  }
  // Each kind of file comes back to the folder the last one went to.
  const QString key = "save-" + extension;
  const QString lastFolder = settings::LastFolder(key);
  if (!lastFolder.isEmpty()) dialog.setDirectory(lastFolder);
  dialog.selectFile(QString::fromStdString(request.fileName));
  // Cancelling leaves both the request and the remembered folder as they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().front();
  settings::SetLastFolder(key, QFileInfo(chosen).absolutePath());
  // The request also carries the chosen filter back to the caller. indexOf gives -1 for a filter
  // that is not in the list, and max turns that into entry 0.
  request.filterEntry =
      std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  return chosen.toStdString();
}

std::string QtDialogs::AskDirectory(const std::string& title) {
  const NormalCursor pointer;
  QFileDialog dialog(Parent(), Shown(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setHistory(settings::RecentProjects());
  const QString key = "project";
  const QString lastFolder = settings::LastFolder(key);
  if (!lastFolder.isEmpty()) dialog.setDirectory(lastFolder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().front();
  // The chosen folder itself is remembered here, not the one above it, so the next dialog opens
  // inside the last project.
  settings::SetLastFolder(key, chosen);
  return chosen.toStdString();
}

UserDialogs::ImportChoice QtDialogs::AskImportFile(const std::string& title,
                                                   const std::string& filter) {
  const NormalCursor pointer;
  QFileDialog dialog(Parent(), Shown(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // a desktop's own has no room for more
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(filter));
  // Waypoint files name no encoding; the bytes tell UTF-8 from the catalogues' code page, and
  // this is for the files they cannot tell.
  auto* encoding = new QComboBox(&dialog);
  encoding->setObjectName("encoding");
  // The item's data, not its text, is the answer: an empty string for automatic, the encoding's
  // own name for the others.
  encoding->addItem(QCoreApplication::translate("QtDialogs", "Automatic"), QString());
  for (std::string_view name : exchange::kWaypointEncodings) {
    // A string_view need not end in a zero byte, so the length is passed along.
    const QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
    encoding->addItem(text, text);
  }
  // The row can be added only because Qt's own dialog is laid out as a grid. If the cast fails,
  // the box keeps its first entry and the answer stays automatic.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* label =
        new QLabel(QCoreApplication::translate("QtDialogs", "Waypoint file &encoding:"), &dialog);
    label->setBuddy(encoding);
    // Read once before anything is added, because the label makes the grid grow and the box would
    // otherwise land a row lower.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(encoding, row, 1);
  }
  const QString key = "open-marks";
  const QString lastFolder = settings::LastFolder(key);
  if (!lastFolder.isEmpty()) dialog.setDirectory(lastFolder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().front();
  settings::SetLastFolder(key, QFileInfo(chosen).absolutePath());
  // The box belongs to the dialog, which lives until this function returns, so it can still be
  // read after exec. Its data is used because the text of the first entry is translated.
  return {chosen.toStdString(), encoding->currentData().toString().toStdString()};
}

void QtDialogs::ShowError(const std::string& message) {
  const NormalCursor pointer;
  QMessageBox box(QMessageBox::Critical, Shown(kApplicationTitle), Shown(message), QMessageBox::Ok,
                  Parent());
  box.exec();
}

bool QtDialogs::ConfirmDelete(const std::string& question) {
  const NormalCursor pointer;
  QMessageBox box(QMessageBox::Question, Shown(kConfirmCaption), Shown(question),
                  QMessageBox::Ok | QMessageBox::Cancel, Parent());
  // Enter confirms the deletion, while any way out other than Ok returns false.
  box.setDefaultButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

std::optional<QColor> QtDialogs::AskColor(const QColor& initial, const std::string& title) {
  const NormalCursor pointer;
  const QColor color = QColorDialog::getColor(initial, Parent(), QString::fromStdString(title));
  // getColor reports a cancelled dialog as an invalid colour, which becomes an empty optional
  // here.
  if (!color.isValid()) return std::nullopt;
  return color;
}

}  // namespace orvenna::app
