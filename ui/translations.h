// The window's language: English under an English locale, the Chinese texts
// everywhere else (the C locale included), Qt's own dialogs and buttons alike.
#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace corvane::ui {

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

  // Whether the window speaks English.
  bool english() const { return english_; }
  // Whether every file the language needs was found.
  bool complete() const { return complete_; }

 private:
  bool Load(const QString& file, const QString& folder);

  QLocale previous_;
  bool english_ = false;
  bool complete_ = true;
  std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace corvane::ui
