// The platform's style, with the keyboard focus on a push button shown apart
// from the default button.
#pragma once

#include <QProxyStyle>

namespace corvane::ui {

// Fusion outlines the default button and the focused one alike, so that a
// user moving with Tab cannot tell which button Space would press; this adds
// the dotted frame inside the focused one that desktops have long drawn.
class FocusFrameStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace corvane::ui
