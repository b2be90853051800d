#include "ui/file_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QLocale>

namespace corvane::ui {
namespace {

// Translated when asked for: the language is chosen after start-up.
QString AllFiles() { return QCoreApplication::translate("FileDialogs", "所有(*.*)"); }

// QFileSystemModel's columns.
enum { kSize = 1, kType = 2, kModified = 3 };

}  // namespace

QString ShownLanguageCells::CellText(const QModelIndex& index) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
  if (!files || !index.isValid()) return index.data().toString();
  const QLocale shown;
  switch (index.column()) {
    case kSize:
      if (!files->isDir(index)) return shown.formattedDataSize(files->size(index));
      break;
    case kType:
      // Qt's own word, in the context its translations keep it under.
      if (files->isDir(index)) return QCoreApplication::translate("QFileDialog", "Folder");
      break;
    case kModified: return shown.toString(files->lastModified(index), QLocale::ShortFormat);
    default: break;
  }
  return index.data().toString();
}

void ShownLanguageCells::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = CellText(index);
}

namespace {

void Configure(QFileDialog& dialog) {
  // On Windows the system's own dialog: what its users know, in the system's
  // language, and "*.wav" there finds A.WAV too. Elsewhere Qt's own: its name
  // filters ignore letter case; the desktops' dialogs match case exactly.
#ifndef Q_OS_WIN
  dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
  // Drawn by a delegate, not a proxy model: with a proxy, Qt's dialog loses
  // names typed together ("a.wav" "b.wav" "c.wav" came back as one or two),
  // for it compares the list's indices with the model's while typing.
  if (auto* details = dialog.findChild<QTreeView*>()) {
    auto* cells = new ShownLanguageCells(details);
    for (int column : {kSize, kType, kModified}) details->setItemDelegateForColumn(column, cells);
    // Sizes and dates whole, not cut to "172…KiB".
    for (int column = 1; column < details->header()->count(); ++column) {
      details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  dialog.setNameFilters(WavFilters());
  // "*.*" meant every file where it came from; here it would hide a name
  // without a dot, so that filter shows everything.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model && filter == AllFiles()) model->setNameFilters({});
  });
}

}  // namespace

QStringList WavFilters() { return {QCoreApplication::translate("FileDialogs", "WAV 文件 (*.wav)"), AllFiles()}; }

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner, const QString& startDir) {
  auto dialog = std::make_unique<QFileDialog>(owner, QString(), startDir);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  Configure(*dialog);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* owner, const QString& start) {
  auto dialog = std::make_unique<QFileDialog>(owner, QString(), start);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The window asks about replacing when the merge starts; asking here too
  // would ask twice.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  Configure(*dialog);
  return dialog;
}

QString WithWavExtension(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1);
  // A leading dot marks a hidden file, not an extension.
  if (name.isEmpty() || name.lastIndexOf(QLatin1Char('.')) > 0) return path;
  return path + QStringLiteral(".wav");
}

FileDialogs DefaultFileDialogs() {
  FileDialogs d;
  d.open = [](QWidget* owner, const QString& startDir) {
    auto dialog = MakeOpenDialog(owner, startDir);
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  };
  d.save = [](QWidget* owner, const QString& start) {
    auto dialog = MakeSaveDialog(owner, start);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().constFirst();
  };
  return d;
}

}  // namespace corvane::ui
