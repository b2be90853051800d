// CAboutDlg: the program's icon, name and version, and a link to its web page.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;

namespace corvane::ui {

// Hands an address to the desktop's handler for web addresses.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener DesktopUrlOpener();

// The product's web page: the link's text and the address a click opens.
QString HomePage();

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr, UrlOpener opener = DesktopUrlOpener());

  void SetOpener(UrlOpener opener) { m_opener = std::move(opener); }

 private:
  void OnClickHomepageLink();

  UrlOpener m_opener;
};

}  // namespace corvane::ui
