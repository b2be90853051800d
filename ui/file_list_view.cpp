#include "ui/file_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "list/layer_path.h"
#include "list/merge_list.h"

namespace corvane::ui {
namespace {

const QString kRowMime = QStringLiteral("application/x-corvane-list-row");

// This process and this view: a row means nothing anywhere else.
QByteArray Owner(const FileListView* view) {
  // With process 4242 and a view at address 9000 this gives "4242:9000"; RowDragData adds ":3" for
  // row 3.
  return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
         QByteArray::number(reinterpret_cast<quintptr>(view));
}

// A row worth a second look carries a sign at its start, beside its number:
// a warning for a file that holds less audio than its header claims, a note
// for a file listed twice. The row's tooltip says why.
class MarkRows : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != list::MergeList::kColNumber) return;
    const bool cut = index.data(list::MergeList::kShortDataRole).toBool();
    if (!cut && !index.data(list::MergeList::kDuplicateOfRole).isValid()) return;
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    const int side = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, option->widget);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = style->standardIcon(cut ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation,
                                       nullptr, option->widget);
    option->decorationSize = QSize(side, side);
  }
};

}  // namespace

FileListView::FileListView(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new MarkRows(this));
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // The platform turns the Menu key into a context-menu event; Shift+F10 is
  // ours to turn.
  new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this, [this] { RequestMenuFromKeyboard(); },
                Qt::WidgetShortcut);
}

void FileListView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Come to by Tab with nothing selected, the row in the focus frame is the
  // one Delete and Ctrl+Up/Down move: without it they did nothing.
  const bool by_key = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (!by_key || !model() || model()->rowCount() == 0 || selectionModel()->hasSelection()) return;
  const QModelIndex at = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int FileListView::CurrentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

QMimeData* FileListView::RowDragData(const QList<int>& rows) const {
  QByteArrayList numbers;
  for (int row : rows) numbers << QByteArray::number(row);
  auto* mime = new QMimeData;
  mime->setData(kRowMime, Owner(this) + ':' + numbers.join(','));
  return mime;
}

QList<int> FileListView::DraggedRows(const QMimeData* mime) const {
  if (!mime || !mime->hasFormat(kRowMime) || !model()) return {};
  const QByteArray payload = mime->data(kRowMime);
  const qsizetype cut = payload.lastIndexOf(':');
  if (cut < 0 || payload.left(cut) != Owner(this)) return {};
  QList<int> rows;
  for (const QByteArray& number : payload.mid(cut + 1).split(',')) {
    bool ok = false;
    const int row = number.toInt(&ok);
    if (!ok || row < 0 || row >= model()->rowCount()) return {};
    rows << row;
  }
  return rows;
}

QStringList FileListView::LocalFiles(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    // Only files on this machine can be merged; a folder gets a row and its reason, as anywhere.
    if (!url.isLocalFile()) continue;
#ifdef _WIN32
    paths.append(url.toLocalFile());
#else
    // The name's own bytes, as the drop carried them percent-encoded: a GBK
    // name decoded as text would name no file.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    paths.append(list::FromLayerPath(bytes.toStdString()));
#endif
  }
  return paths;
}

int FileListView::InsertionPoint(const QPoint& pos) const {
  const QModelIndex at = indexAt(pos);
  if (!at.isValid()) return model()->rowCount();  // below the last row
  // The upper half of a row means before it, the lower half after it: with row 2 at y 40 to 59 the
  // centre is 49, so y 45 gives 2 and y 52 gives 3.
  return pos.y() < visualRect(at).center().y() ? at.row() : at.row() + 1;
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    RequestMenuFromKeyboard();
    return;
  }
  // A click anywhere along a row hits it; below the last row hits none.
  emit menuRequested(indexAt(event->pos()).row(), event->globalPos());
}

void FileListView::RequestMenuFromKeyboard() {
  const int row = CurrentRow();
  QPoint at(0, 0);
  if (row >= 0) {
    const QModelIndex index = model()->index(row, 0);
    // Scrolling comes first because visualRect depends on the scroll position; otherwise the menu
    // could open outside the view. With no current row it opens at the viewport's top left corner.
    scrollTo(index);
    at = visualRect(index).bottomLeft();
  }
  emit menuRequested(row, viewport()->mapToGlobal(at));
}

void FileListView::mousePressEvent(QMouseEvent* event) {
  const bool left = event->button() == Qt::LeftButton;
  m_pressPos = event->position().toPoint();
  const QModelIndex at = indexAt(m_pressPos);
  m_pressRow = left ? at.row() : -1;
  m_pressKeptSelection = left && at.isValid() && event->modifiers() == Qt::NoModifier &&
                         selectionModel()->isRowSelected(at.row()) && selectionModel()->selectedRows().size() > 1;
  if (m_pressKeptSelection) {
    setFocus(Qt::MouseFocusReason);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
  if (!std::exchange(m_pressKeptSelection, false)) {
    QTableView::mouseReleaseEvent(event);
    return;
  }
  // No drag came of the press: it was a click on that row.
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid()) selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  event->accept();
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!(event->buttons() & Qt::LeftButton) || m_pressRow < 0 ||
      (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
    // The view saw no press: it must not start selecting from an old one.
    if (!m_pressKeptSelection) QTableView::mouseMoveEvent(event);
    return;
  }
  const int row = m_pressRow;
  m_pressRow = -1;
  m_pressKeptSelection = false;
  // The whole selection goes when the row pressed is in it, as Ctrl+Up takes it.
  QList<int> rows;
  if (selectionModel()->isRowSelected(row)) {
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
  } else {
    rows << row;
  }
  QRect rowRect = visualRect(model()->index(row, 0));
  rowRect.setLeft(0);
  rowRect.setRight(viewport()->width());
  auto* drag = new QDrag(this);
  drag->setMimeData(RowDragData(rows));
  drag->setPixmap(viewport()->grab(rowRect));
  drag->setHotSpot(m_pressPos - rowRect.topLeft());
  drag->exec(Qt::MoveAction);
}

bool FileListView::AcceptDrag(QDropEvent* event) {
  if (!DraggedRows(event->mimeData()).isEmpty()) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
  }
  if (!LocalFiles(event->mimeData()).isEmpty() && (event->possibleActions() & Qt::CopyAction)) {
    // Copy, never move: the file manager must not take the file away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
  }
  event->ignore();
  return false;
}

// The base handlers are not called in these overrides: they would judge the drag by the model's
// own MIME types.
void FileListView::dragEnterEvent(QDragEnterEvent* event) { AcceptDrag(event); }

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
  int line = -1;
  // Rows and files alike go into the gap the line shows.
  if (AcceptDrag(event) && model()->rowCount() > 0) {
    const int count = model()->rowCount();
    const int at = InsertionPoint(event->position().toPoint());
    line = at < count ? rowViewportPosition(at) : rowViewportPosition(count - 1) + rowHeight(count - 1);
  }
  if (line != m_dropLine) {
    m_dropLine = line;
    viewport()->update();
  }
}

void FileListView::dragLeaveEvent(QDragLeaveEvent* event) {
  m_dropLine = -1;
  viewport()->update();
  event->accept();
}

void FileListView::dropEvent(QDropEvent* event) {
  m_dropLine = -1;
  viewport()->update();
  if (!AcceptDrag(event)) return;
  const int at = InsertionPoint(event->position().toPoint());
  const QList<int> rows = DraggedRows(event->mimeData());
  if (!rows.isEmpty()) {
    emit rowsDropped(rows, at);
    return;
  }
  emit filesDropped(LocalFiles(event->mimeData()), at);
}

void FileListView::paintEvent(QPaintEvent* event) {
  // The table paints first, so that the line lies on top of the cells.
  QTableView::paintEvent(event);
  if (m_dropLine < 0) return;
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawLine(0, m_dropLine, viewport()->width(), m_dropLine);
}

}  // namespace corvane::ui
