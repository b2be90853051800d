#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace corvane::ui {

Translations::Translations(const QLocale& locale) : english_(locale.language() == QLocale::English) {
  if (english_) {
    // The texts are written in Chinese; English is their translation. Qt's
    // own texts are English already.
    complete_ = Load(QStringLiteral("corvane_en.qm"), QStringLiteral(":/i18n"));
  } else {
    // Qt's own texts: the system's Qt, or the copy built in where none lies
    // beside the program (Windows).
    const QString qt = QStringLiteral("qtbase_zh_CN.qm");
    complete_ = Load(qt, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) || Load(qt, QStringLiteral(":/i18n"));
  }
  QLocale::setDefault(english_ ? locale : QLocale(QLocale::Chinese, QLocale::China));
}

Translations::~Translations() {
  for (const auto& t : installed_) QCoreApplication::removeTranslator(t.get());
  QLocale::setDefault(previous_);
}

bool Translations::Load(const QString& file, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(file, folder)) return false;
  QCoreApplication::installTranslator(translator.get());
  installed_.push_back(std::move(translator));
  return true;
}

}  // namespace corvane::ui
