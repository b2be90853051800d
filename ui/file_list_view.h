// The merge list's view: full rows, and the gestures a desktop list answers
// to. It decides nothing about the list; it says what the user asked for.
#pragma once

#include <QPoint>
#include <QStringList>
#include <QTableView>

class QMimeData;

namespace corvane::ui {

class FileListView : public QTableView {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // What a drag of `row` out of this view carries; drops of it elsewhere
  // (another view, another process) are refused.
  QMimeData* RowDragData(int row) const;

  // The row of the current item, -1 when there is none.
  int CurrentRow() const;

 signals:
  // `row` is the row under the pointer, or the current row when the menu was
  // asked for from the keyboard; -1 for none. `globalPos` is where it shows.
  void menuRequested(int row, const QPoint& globalPos);
  void filesDropped(const QStringList& paths);
  // `from` is to end up at `to`, both counted in the list as it is now.
  void rowDropped(int from, int to);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestMenuFromKeyboard();
  // Accepts rows of this view (to move) and local files (to copy in).
  bool AcceptDrag(QDropEvent* event);
  // The dragged row, when `mime` is a row of this view; -1 otherwise.
  int DraggedRow(const QMimeData* mime) const;
  // Where a row dropped at `pos` (viewport coordinates) lands, before the
  // dragged row leaves its place: 0 .. rowCount.
  int InsertionPoint(const QPoint& pos) const;
  static QStringList LocalFiles(const QMimeData* mime);

  QPoint m_pressPos;
  int m_pressRow = -1;
  int m_dropLine = -1;  // where a dragged row would land, in viewport pixels
};

}  // namespace corvane::ui
