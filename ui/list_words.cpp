#include "ui/list_words.h"

#include <QCoreApplication>

namespace corvane::ui {
namespace {

// The system's own headers; the repeated 文件 is intended.
constexpr const char* kHeaders[list::MergeList::kColumnCount] = {
    QT_TRANSLATE_NOOP("MergeList", "序号"),   QT_TRANSLATE_NOOP("MergeList", "声音文件文件"),
    QT_TRANSLATE_NOOP("MergeList", "类型"),   QT_TRANSLATE_NOOP("MergeList", "格式"),
    QT_TRANSLATE_NOOP("MergeList", "通道"),   QT_TRANSLATE_NOOP("MergeList", "大小"),
    QT_TRANSLATE_NOOP("MergeList", "采样率"), QT_TRANSLATE_NOOP("MergeList", "位数"),
    QT_TRANSLATE_NOOP("MergeList", "时长"),   QT_TRANSLATE_NOOP("MergeList", "开始时间"),
};

}  // namespace

list::MergeList::ShownWords ListWords() {
  list::MergeList::ShownWords words;
  for (int c = 0; c < list::MergeList::kColumnCount; ++c) {
    words.headers[static_cast<std::size_t>(c)] = QCoreApplication::translate("MergeList", kHeaders[c]);
  }
  words.unknown = UnknownText();
  return words;
}

QString UnknownText() { return QCoreApplication::translate("MergeList", "—"); }

}  // namespace corvane::ui
