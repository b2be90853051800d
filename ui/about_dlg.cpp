#include "ui/about_dlg.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "corvane_version.h"
#include "ui/program_icon.h"

namespace corvane::ui {
namespace {

// The box's size in dialog units of old (see the main window).
constexpr int kTemplateWidthDlu = 176;
constexpr int kTemplateHeightDlu = 91;
constexpr int kIconPx = 32;

}  // namespace

UrlOpener DesktopUrlOpener() {
  // Nothing is reported when no handler takes the address; the box stays.
  return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QString HomePage() { return QStringLiteral(CORVANE_HOME_PAGE); }

CAboutDlg::CAboutDlg(QWidget* parent, UrlOpener opener) : QDialog(parent), m_opener(std::move(opener)) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowTitle(tr("关于Corvane"));
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("IDR_MAINFRAME"));
  icon->setPixmap(ProgramIcon().pixmap(kIconPx, kIconPx));
  icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  auto* name = new QLabel(tr("Corvane，%1 版").arg(QStringLiteral(CORVANE_VERSION_SHORT)), this);
  name->setObjectName(QStringLiteral("aboutName"));
  name->setTextFormat(Qt::PlainText);

  auto* link = new QLabel(this);
  link->setObjectName(QStringLiteral("IDC_HOMEPAGE_LINK"));
  link->setTextFormat(Qt::RichText);
  link->setText(tr("最新版：<a href=\"%1\">%1</a>").arg(HomePage().toHtmlEscaped()));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setOpenExternalLinks(false);
  link->setFocusPolicy(Qt::TabFocus);
  // The address opened is the program's own, whatever the markup says.
  connect(link, &QLabel::linkActivated, this, [this] { OnClickHomepageLink(); });

  // Qt is the user's to replace (LGPL-3.0): the box says which one this is,
  // and where the Windows release keeps its licence and where its source is.
#ifdef Q_OS_WIN
  auto* qt = new QLabel(tr("使用 Qt %1（GNU LGPL 3.0）；许可证与源码说明见程序旁的 Qt-NOTICE.txt").arg(QString::fromLatin1(qVersion())), this);
#else
  auto* qt = new QLabel(tr("使用 Qt %1（GNU LGPL 3.0）").arg(QString::fromLatin1(qVersion())), this);
#endif
  qt->setObjectName(QStringLiteral("aboutQt"));
  qt->setTextFormat(Qt::PlainText);
  qt->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setDefault(true);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  // The link just under the icon, as the box has always had it; the room the
  // box has to spare goes above the button, never between icon and link.
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1);
  layout->addWidget(name, 0, 1);
  layout->addWidget(link, 2, 0, 1, 2);
  layout->addWidget(qt, 3, 0, 1, 2);
  layout->setRowStretch(4, 1);
  layout->addWidget(buttons, 5, 0, 1, 2);
  layout->setColumnStretch(1, 1);

  setTabOrder(ok, link);
  ok->setFocus();

  const QFontMetrics fm(font());
  const QSize templateSize(kTemplateWidthDlu * fm.averageCharWidth() / 4,
                           kTemplateHeightDlu * fm.height() / 8);
  // A modal frame of fixed size, as the box has always been.
  setFixedSize(templateSize.expandedTo(sizeHint()));
}

void CAboutDlg::OnClickHomepageLink() {
  if (m_opener) m_opener(QUrl(HomePage()));
}

}  // namespace corvane::ui
