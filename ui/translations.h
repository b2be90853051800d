// The window's language: English under an English locale, the Chinese texts
// everywhere else (the C locale included), Qt's own dialogs and buttons alike.
#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace corvane::ui {

// One row per language the window speaks, first the one a locale's language
// picks, last the one for every other: our translation (none: the texts as
// written, Chinese) and Qt's own (none: Qt's as written, English). The
// Windows installer offers the same languages, in this order reversed to its
// default first (packaging/win/corvane.nsi).
struct Language {
  QLocale::Language answers;  // QLocale::AnyLanguage: every other
  const char* ours;           // in :/i18n
  const char* qt;             // the system's Qt, else :/i18n
  // The locale sizes and dates follow: the locale's own, or this one's.
  QLocale::Language shown_language;
  QLocale::Territory shown_territory;
};
inline constexpr Language kLanguages[] = {
    {QLocale::English, "corvane_en.qm", nullptr, QLocale::AnyLanguage, QLocale::AnyTerritory},
    {QLocale::AnyLanguage, nullptr, "qtbase_zh_CN.qm", QLocale::Chinese, QLocale::China},
};

// The row `locale` picks.
const Language& LanguageFor(const QLocale& locale);

class Translations {
 public:
  // Installs the translators `locale` calls for into the application, and
  // makes the locale of the language shown the default one (Chinese where the
  // texts stay Chinese), so that sizes, dates and types follow the texts.
  explicit Translations(const QLocale& locale);
  // Removes them again, and restores the default locale.
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

 private:
  bool Load(const QString& file, const QString& folder);

  QLocale previous_;
  std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace corvane::ui
