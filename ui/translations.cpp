#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <iterator>

namespace corvane::ui {

const Language& LanguageFor(const QLocale& locale) {
  for (const Language& l : kLanguages) {
    if (l.answers == locale.language()) return l;
  }
  return kLanguages[std::size(kLanguages) - 1];
}

Translations::Translations(const QLocale& locale) {
  const Language& language = LanguageFor(locale);
  if (language.ours) Load(QString::fromLatin1(language.ours), QStringLiteral(":/i18n"));
  if (language.qt) {
    // Qt's own texts: the system's Qt, or the copy built in where none lies
    // beside the program (Windows).
    const QString qt = QString::fromLatin1(language.qt);
    if (!Load(qt, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) Load(qt, QStringLiteral(":/i18n"));
  }
  QLocale::setDefault(language.shown_language == QLocale::AnyLanguage
                          ? locale
                          : QLocale(language.shown_language, language.shown_territory));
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
