// Off Windows every process is the first: the desktop hands its files at once.
#include "app/single_window.h"

namespace corvane::app {

struct SingleWindow::State {};

SingleWindow::SingleWindow() = default;
SingleWindow::~SingleWindow() = default;
bool SingleWindow::first() const { return true; }
bool SingleWindow::listening() const { return false; }
bool SingleWindow::HandOver(const QStringList&) { return false; }
void SingleWindow::Listen(std::function<void(const QStringList&)>) {}

}  // namespace corvane::app
