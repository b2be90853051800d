#include "ui/size_text.h"

#include <QCoreApplication>
#include <QLocale>

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class SizeTexts {
  Q_DECLARE_TR_FUNCTIONS(SizeTexts)
};

constexpr std::uint64_t kKilobyte = 1000;

QString Bytes(std::uint64_t bytes) { return SizeTexts::tr("%1 字节").arg(bytes); }

}  // namespace

QString SizeText(std::uint64_t bytes) {
  // Qt's own "bytes" stays English where its translation is missing: ours is not.
  if (bytes < kKilobyte) return Bytes(bytes);
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString ExactSizeText(std::uint64_t bytes) {
  if (bytes < kKilobyte) return Bytes(bytes);
  return SizeTexts::tr("%1（%2）").arg(SizeText(bytes), Bytes(bytes));
}

}  // namespace corvane::ui
