#include "ui/message_asker.h"

namespace corvane::ui {

MessageAsker DefaultAsker() {
  return [](QWidget* owner, const Message& m) {
    QMessageBox box(QMessageBox::NoIcon, m.caption, m.text,
                    m.yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner);
    if (!m.details.isEmpty()) box.setDetailedText(m.details);
    if (m.yes_no) box.setDefaultButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  };
}

}  // namespace corvane::ui
