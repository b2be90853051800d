// The open and save dialogs behind one seam, so that tests answer them
// without a real dialog, as they answer the message boxes.
#pragma once

#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace corvane::ui {

struct FileDialogs {
  // The files chosen, in the order given; empty when cancelled.
  std::function<QStringList(QWidget* owner, const QString& startDir)> open;
  // The path chosen, as typed; empty when cancelled.
  std::function<QString(QWidget* owner, const QString& start)> save;
};

FileDialogs DefaultFileDialogs();

// "WAV 文件 (*.wav)" and "所有(*.*)", in the window's language.
QStringList WavFilters();

// The dialogs as shown, before they run; tests look at their filtering.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner, const QString& startDir);
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* owner, const QString& start);

// Qt's file model writes sizes and dates in the system's locale, English
// under the C locale beside Chinese labels, and leaves "Folder" untranslated:
// the open and save dialogs' detail cells follow the language shown (the
// default locale) instead.
class ShownLanguageCells : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The text shown for a cell of the dialog's file model.
  QString CellText(const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Appends ".wav" when the file name has no extension.
QString WithWavExtension(const QString& path);

}  // namespace corvane::ui
