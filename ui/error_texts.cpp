#include "ui/error_texts.h"

#include <QFile>

namespace corvane::ui {

QString ErrorText(wav::WavErrc code) {
  using wav::WavErrc;
  switch (code) {
    case WavErrc::kOpenFailed: return QStringLiteral("无法打开文件");
    case WavErrc::kReadFailed: return QStringLiteral("读取文件出错");
    case WavErrc::kNotRiffWave: return QStringLiteral("不是可以合并的 WAV 文件");
    case WavErrc::kTruncated: return QStringLiteral("文件太短，不是完整的 WAV 文件");
    case WavErrc::kNoData: return QStringLiteral("文件中没有数据块");
    case WavErrc::kBadFormat: return QStringLiteral("文件的格式块无效");
    case WavErrc::kFormatMismatch: return QStringLiteral("格式与第一个文件不同");
    case WavErrc::kTooLarge: return QStringLiteral("合并后的文件将超过 4 GiB");
    case WavErrc::kFileSystemLimit: return QStringLiteral("输出文件所在的磁盘（FAT）不能存放 4 GB 以上的文件");
    case WavErrc::kOutputInvalid: return QStringLiteral("输出文件无效");
    case WavErrc::kOutputExists: return QStringLiteral("输出文件已存在");
    case WavErrc::kWriteFailed: return QStringLiteral("写入输出文件出错");
    case WavErrc::kInputChanged: return QStringLiteral("文件在合并期间被修改");
    case WavErrc::kCancelled: return QStringLiteral("合并已取消");
  }
  return QStringLiteral("未知错误");
}

QString ErrorLine(const wav::WavError& error) {
  if (error.file.empty()) return ErrorText(error.code);
  return QFile::decodeName(QByteArray::fromStdString(error.file)) + QStringLiteral("：") +
         ErrorText(error.code);
}

}  // namespace corvane::ui
