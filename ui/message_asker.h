// Every message box of the window goes through one asker, so tests can answer
// them without timers.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace corvane::ui {

struct Message {
  QString text;
  QString caption;
  QString details;  // behind "Show Details"; none when empty
  bool yes_no = false;
  bool default_yes = true;  // for a question: what Enter answers
  // A further button beside 确定 ("打开所在文件夹"); pressed, the asker returns QMessageBox::Open.
  QString action = {};
};

// Shows a message and returns the button pressed (QMessageBox::Ok, Yes or No).
using MessageAsker = std::function<QMessageBox::StandardButton(QWidget* owner, const Message&)>;

// Modal boxes without an icon, as the program has always shown them.
MessageAsker DefaultAsker();

// A box's text as shown: the same words, with no line break at a hyphen.
QString BoxText(const QString& text);

// Closes the question the asker has open over `owner`, if any, unanswered.
using QuestionCloser = std::function<void(QWidget* owner)>;
QuestionCloser DefaultQuestionCloser();

}  // namespace corvane::ui
