// The merge list's view: full rows, and the gestures a desktop list answers
// to. It decides nothing about the list; it says what the user asked for.
#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QTableView>

class QMimeData;

namespace corvane::ui {

class FileListView : public QTableView {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // What a drag of `rows` out of this view carries; drops of it elsewhere
  // (another view, another process) are refused.
  QMimeData* RowDragData(const QList<int>& rows) const;

  // The row of the current item, -1 when there is none.
  int CurrentRow() const;

 signals:
  // `row` is the row under the pointer, or the current row when the menu was
  // asked for from the keyboard; -1 for none. `globalPos` is where it shows.
  void menuRequested(int row, const QPoint& globalPos);
  // `at` is the gap they were dropped in: 0 .. rowCount.
  void filesDropped(const QStringList& paths, int at);
  // `rows` are to move to the gap before row `at`, both counted in the list as it is now.
  void rowsDropped(const QList<int>& rows, int at);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestMenuFromKeyboard();
  // Accepts rows of this view (to move) and local files (to copy in).
  bool AcceptDrag(QDropEvent* event);
  // The dragged rows, when `mime` holds rows of this view; empty otherwise.
  QList<int> DraggedRows(const QMimeData* mime) const;
  // The gap a drop at `pos` (viewport coordinates) goes into, before dragged
  // rows leave their places: 0 .. rowCount.
  int InsertionPoint(const QPoint& pos) const;
  static QStringList LocalFiles(const QMimeData* mime);

  QPoint m_pressPos;
  int m_pressRow = -1;
  // A press on a row of a larger selection keeps it, for a drag of all of it;
  // released without one, it selects that row alone, as a click does.
  bool m_pressKeptSelection = false;
  int m_dropLine = -1;  // where a dragged row would land, in viewport pixels
};

}  // namespace corvane::ui
