// The line under the list: why "合并" is off, or what the merge will make. A
// line too long for the window cuts the file names it holds, never what it
// says of them; the tooltip has it whole.
#pragma once

#include <QLabel>

#include <functional>

#include "ui/readiness_text.h"

namespace corvane::ui {

class ReasonLine : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // `make` gives the line for a room (none: whole); asked again whenever the
  // room changes. The tooltip is `tip`, or else the line whole.
  void SetLine(std::function<QString(const LineFit&)> make, const QString& tip = {});

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Fit();

  std::function<QString(const LineFit&)> m_make;
};

}  // namespace corvane::ui
