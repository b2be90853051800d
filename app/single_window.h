// Explorer's "Open with" on several files starts one process per file, all
// within a moment: they end in one window, as a media player's do. The first
// process shows the window; each later one hands its files to it and ends.
// Elsewhere the desktop entry takes all files at once (%F): every process is
// the first.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>

namespace corvane::app {

class SingleWindow {
 public:
  // Claims to be the first of this user's session.
  SingleWindow();
  ~SingleWindow();
  SingleWindow(const SingleWindow&) = delete;
  SingleWindow& operator=(const SingleWindow&) = delete;

  bool first() const;
  // Whether later processes can reach this one (Listen was called here, on Windows).
  bool listening() const;
  // In a later process: gives `files` (full paths) to the first one, waiting
  // for its window a while; true once it took them.
  bool HandOver(const QStringList& files);
  // In the first: `received` is called on this thread with each later
  // process's files, from the time its window is up.
  void Listen(std::function<void(const QStringList&)> received);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::app
