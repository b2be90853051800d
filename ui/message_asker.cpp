#include "ui/message_asker.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

namespace corvane::ui {
namespace {

// Room for the caption beside the title bar's own buttons; a box as narrow as
// its one-word text would cut "错误" off.
constexpr int kTitleBarButtonsPx = 120;
constexpr int kMinBoxTextPx = 240;
constexpr QChar kWordJoiner(0x2060);

}  // namespace

QString BoxText(const QString& text) {
  // Lines may still break at a space or after a slash, between folders, but
  // not at a hyphen inside a name: "take-07" cut in two reads as two names.
  // A word joiner after each hyphen forbids that break and shows nothing.
  QString shown = text;
  shown.replace(QLatin1Char('-'), QStringLiteral("-") + kWordJoiner);
  return shown;
}

MessageAsker DefaultAsker() {
  return [](QWidget* owner, const Message& m) {
    QMessageBox box(QMessageBox::NoIcon, m.caption, QString(),
                    m.yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setText(BoxText(m.text));
    // Ctrl+C copies the box's text: the path copied must be the path itself.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &box, [] {
      QClipboard* clipboard = QGuiApplication::clipboard();
      const QString copied = clipboard->text();
      if (copied.contains(kWordJoiner)) clipboard->setText(QString(copied).remove(kWordJoiner));
    });
    if (!m.details.isEmpty()) box.setDetailedText(m.details);
    if (m.yes_no) box.setDefaultButton(m.default_yes ? QMessageBox::Yes : QMessageBox::No);
    QPushButton* action = m.action.isEmpty() ? nullptr : box.addButton(m.action, QMessageBox::ActionRole);
    if (action) box.setDefaultButton(QMessageBox::Ok);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      const int width = std::max(kMinBoxTextPx,
                                 QFontMetrics(box.font()).horizontalAdvance(m.caption) + kTitleBarButtonsPx);
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    if (action && box.clickedButton() == action) return QMessageBox::Open;
    return pressed;
  };
}

QuestionCloser DefaultQuestionCloser() {
  return [](QWidget* owner) {
    if (!owner) return;
    for (auto* box : owner->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
      if (box->isVisible()) box->done(QMessageBox::NoButton);
    }
  };
}

}  // namespace corvane::ui
