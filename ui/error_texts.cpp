#include "ui/error_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <cerrno>

#include "list/layer_path.h"
#include "ui/size_text.h"
#include "ui/warning_texts.h"
#include "wav/riff_layout.h"

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class ErrorTexts {
  // Gives the class a static tr() whose context is the name "ErrorTexts". Translations are stored
  // under that name, so after a rename they are no longer found until the translation files
  // follow.
  Q_DECLARE_TR_FUNCTIONS(ErrorTexts)
};

QString Path(const std::string& path) { return list::ShownPath(list::FromLayerText(path)); }

// The length is passed along, so a zero byte inside the string does not end the text early; bytes
// that are not valid UTF-8 become replacement characters.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "：原因" when the system said why, else nothing.
QString Because(const wav::Failure& e) {
  return e.detail().sys_errno ? ErrorTexts::tr("：") + SystemErrorText(e.detail().sys_errno) : QString();
}

// The system's own name for an error number: "EPERM".
QString ErrnoName(int err) {
  switch (err) {
    case EPERM: return QStringLiteral("EPERM");
    case EACCES: return QStringLiteral("EACCES");
    case EIO: return QStringLiteral("EIO");
    case EFBIG: return QStringLiteral("EFBIG");
    case EROFS: return QStringLiteral("EROFS");
    default: return QString::number(err);
  }
}

bool IsQuota(int err) {
#ifdef EDQUOT
  return err == EDQUOT;
#else
  (void)err;
  return false;
#endif
}

// What a file that is not RIFF seems to be, by its first bytes.
QString LooksLikeText(wav::LooksLike what) {
  using wav::LooksLike;
  switch (what) {
    case LooksLike::kMp3: return ErrorTexts::tr("看起来是 MP3 文件，不是 WAV 文件");
    case LooksLike::kFlac: return ErrorTexts::tr("看起来是 FLAC 文件，不是 WAV 文件");
    case LooksLike::kOgg: return ErrorTexts::tr("看起来是 Ogg 文件，不是 WAV 文件");
    case LooksLike::kAiff: return ErrorTexts::tr("看起来是 AIFF 文件，不是 WAV 文件");
    case LooksLike::kMp4: return ErrorTexts::tr("看起来是 MP4 或 M4A 文件，不是 WAV 文件");
    case LooksLike::kAac: return ErrorTexts::tr("看起来是 AAC 文件，不是 WAV 文件");
    case LooksLike::kCaf: return ErrorTexts::tr("看起来是 CAF 文件，不是 WAV 文件");
    case LooksLike::kWave64: return ErrorTexts::tr("看起来是 Wave64 文件，不是 WAV 文件");
    case LooksLike::kNothingKnown: break;
  }
  return {};
}

}  // namespace

QString ErrorText(wav::WavErrc code) {
  using wav::WavErrc;
  // There is no default label, so a compiler that checks enum switches can warn about a code added
  // without a text. A value outside the list reaches the return after the switch.
  switch (code) {
    case WavErrc::kOpenFailed: return ErrorTexts::tr("无法打开文件");
    case WavErrc::kReadFailed: return ErrorTexts::tr("读取文件出错");
    case WavErrc::kNotRiffWave: return ErrorTexts::tr("不是可以合并的 WAV 文件");
    case WavErrc::kTruncated: return ErrorTexts::tr("文件太短，不是完整的 WAV 文件");
    case WavErrc::kNoData: return ErrorTexts::tr("文件中没有数据块");
    case WavErrc::kBadFormat: return ErrorTexts::tr("文件的格式块无效");
    case WavErrc::kFormatMismatch: return ErrorTexts::tr("格式与第一个文件不同");
    case WavErrc::kTooLarge: return ErrorTexts::tr("合并后的文件将超过 4 GiB");
    case WavErrc::kFileSystemLimit: return ErrorTexts::tr("输出文件所在的磁盘不能存放这么大的文件");
    case WavErrc::kOutputInvalid: return ErrorTexts::tr("输出文件无效");
    case WavErrc::kOutputExists: return ErrorTexts::tr("输出文件已存在");
    case WavErrc::kWriteFailed: return ErrorTexts::tr("写入输出文件出错");
    case WavErrc::kInputChanged: return ErrorTexts::tr("文件在合并期间被修改");
    case WavErrc::kCancelled: return ErrorTexts::tr("合并已取消");
  }
  return ErrorTexts::tr("未知错误");
}

// Zero gets no special treatment here and would read "系统错误 0"; Because filters it out before
// calling.
QString SystemErrorText(int sys_errno) {
  switch (sys_errno) {
    case ENOENT: return ErrorTexts::tr("文件或文件夹不存在");
    case EACCES:
    case EPERM: return ErrorTexts::tr("没有权限");
    case ENOSPC: return ErrorTexts::tr("磁盘空间不足");
#ifdef EDQUOT  // POSIX only: the Windows file layer reports no quota errno
    case EDQUOT: return ErrorTexts::tr("超出磁盘配额");
#endif
    case EROFS: return ErrorTexts::tr("磁盘是只读的");
    case EIO: return ErrorTexts::tr("输入/输出错误");
    case EFBIG: return ErrorTexts::tr("文件超出了允许的大小");
    case EISDIR: return ErrorTexts::tr("是一个文件夹");
    case ENOTDIR: return ErrorTexts::tr("路径中有一项不是文件夹");
    case ENAMETOOLONG: return ErrorTexts::tr("文件名太长");
    case ELOOP: return ErrorTexts::tr("符号链接层数过多");
    case EEXIST: return ErrorTexts::tr("文件已存在");
    case EBUSY: return ErrorTexts::tr("设备或资源忙");
    case EMFILE:
    case ENFILE: return ErrorTexts::tr("打开的文件过多");
    case ENOMEM: return ErrorTexts::tr("内存不足");
    case EXDEV: return ErrorTexts::tr("不能跨文件系统");
    case ETXTBSY: return ErrorTexts::tr("文件正被使用");
    default: return ErrorTexts::tr("系统错误 %1").arg(sys_errno);
  }
}

QString FieldText(wav::FormatField field) {
  using wav::FormatField;
  // The value can come from a plain number cast in ReasonText, so one that matches no field gets
  // the general word "格式" after the switch.
  switch (field) {
    case FormatField::kFormat: return ErrorTexts::tr("格式");
    case FormatField::kChannels: return ErrorTexts::tr("通道");
    case FormatField::kSampleRate: return ErrorTexts::tr("采样率");
    case FormatField::kBitsPerSample: return ErrorTexts::tr("位数");
    case FormatField::kBlockAlign: return ErrorTexts::tr("块对齐");
    case FormatField::kValidBits: return ErrorTexts::tr("有效位数");
    case FormatField::kChannelMask: return ErrorTexts::tr("声道布局");
    case FormatField::kSubFormat: return ErrorTexts::tr("子格式");
  }
  return ErrorTexts::tr("格式");
}

QString FormatText(const wav::WavFormat& f) {
  auto name = [](std::uint16_t tag) {
    switch (tag) {
      case wav::kTagPcm: return ErrorTexts::tr("PCM");
      case wav::kTagIeeeFloat: return ErrorTexts::tr("IEEE 浮点");
      case wav::kTagAlaw: return ErrorTexts::tr("A 律");
      case wav::kTagMulaw: return ErrorTexts::tr("μ 律");
      case wav::kTagMsAdpcm: return ErrorTexts::tr("MS ADPCM 压缩");
      case wav::kTagImaAdpcm: return ErrorTexts::tr("IMA ADPCM 压缩");
      case wav::kTagMpeg: return ErrorTexts::tr("MPEG 音频");
      case wav::kTagMpegLayer3: return ErrorTexts::tr("MP3");
      default: return QString::number(tag);
    }
  };
  if (!f.extensible) return name(f.format_tag);
  if (!f.has_tag_sub_format()) return ErrorTexts::tr("扩展格式 %1").arg(Utf8(f.sub_format_text()));
  return ErrorTexts::tr("%1（扩展格式）").arg(name(f.coding_tag()));
}

QString FieldValueText(wav::FormatField field, const wav::WavFormat& format) {
  switch (field) {
    case wav::FormatField::kFormat: return FormatText(format);
    case wav::FormatField::kSubFormat: return Utf8(format.sub_format_text());
    case wav::FormatField::kChannelMask:
      return QStringLiteral("0x") + QString::number(wav::FieldNumber(field, format), 16).toUpper();
    default: return QString::number(wav::FieldNumber(field, format));
  }
}

QString DifferencesText(const std::vector<wav::FormatField>& fields, const wav::WavFormat& first,
                        const wav::WavFormat& other) {
  QStringList items;
  for (wav::FormatField field : fields) {
    items << ErrorTexts::tr("%1 %2 对 %3").arg(FieldText(field), FieldValueText(field, other), FieldValueText(field, first));
  }
  return items.join(ErrorTexts::tr("，"));
}

QString ReasonText(const wav::Failure& e) {
  using wav::Reason;
  const wav::ErrorDetail& d = e.detail();
  auto n = [](std::uint64_t v) { return QString::number(v); };
  switch (e.why) {
    case Reason::kEmpty: return ErrorTexts::tr("文件是空的");
    case Reason::kShorterThanHeader: return ErrorTexts::tr("文件只有 %1 字节，WAV 文件头需要 12 字节").arg(n(d.file_bytes));
    case Reason::kBigEndian: return ErrorTexts::tr("是大端序的 RIFX 文件，只能合并小端序的 WAV 文件");
    case Reason::kNotRiff:
      if (d.looks_like != wav::LooksLike::kNothingKnown) return LooksLikeText(d.looks_like);
      return ErrorTexts::tr("不是 WAV 文件：开头是“%1”，不是“RIFF”").arg(Utf8(d.id));
    case Reason::kNotWave: return ErrorTexts::tr("不是 WAV 文件：RIFF 类型是“%1”，不是“WAVE”").arg(Utf8(d.id));
    case Reason::kNoChunks: return ErrorTexts::tr("RIFF 文件头之后没有任何块，没有数据块");
    case Reason::kNoDataInFirstChunks: return ErrorTexts::tr("前 %1 个块中没有数据块").arg(n(d.chunks));
    case Reason::kNoDataChunk: return ErrorTexts::tr("没有数据块（文件可能已损坏或不完整）");
    case Reason::kNoFormatChunk: return ErrorTexts::tr("数据块之前没有格式块");
    case Reason::kFmtTooShort: return ErrorTexts::tr("格式块只有 %1 字节，至少需要 14 字节").arg(n(d.chunk_bytes));
    case Reason::kExtensibleTooShort: return ErrorTexts::tr("扩展格式块只有 %1 字节，需要 40 字节").arg(n(d.chunk_bytes));
    case Reason::kZeroChannels: return ErrorTexts::tr("格式块中的通道数为 0");
    case Reason::kZeroBlockAlign: return ErrorTexts::tr("格式块中的块对齐为 0");
    case Reason::kBlockAlignSplitsChannels:
      return ErrorTexts::tr("格式块中的块对齐 %1 字节不是通道数 %2 的整数倍").arg(n(d.block_align), n(d.channels));
    case Reason::kBlockAlignTooSmall:
      return ErrorTexts::tr("格式块中的块对齐 %1 字节放不下一帧，至少需要 %2 字节").arg(n(d.block_align), n(d.frame_bytes));
    case Reason::kValidBitsAboveContainer:
      return ErrorTexts::tr("格式块中的有效位数 %1 大于每个样本的位数 %2").arg(n(d.valid_bits), n(d.bits));
    case Reason::kCannotOpen: return ErrorTexts::tr("无法打开") + Because(e);
    case Reason::kCannotExamine: return ErrorTexts::tr("无法读取文件信息") + Because(e);
    case Reason::kIsFolder:
    case Reason::kOutputIsFolder: return ErrorTexts::tr("是一个文件夹，不是文件");
    case Reason::kNotRegular:
    case Reason::kOutputNotRegular: return ErrorTexts::tr("不是普通文件（是管道、套接字或设备）");
    case Reason::kReadFailed:
    case Reason::kUnbufferedReadFailed: return ErrorTexts::tr("在偏移 %1 处读取失败").arg(n(d.offset)) + Because(e);
    case Reason::kWriteFailed:
    case Reason::kCannotReopen: return ErrorTexts::tr("写入失败") + Because(e);
    case Reason::kNothingWritten: return ErrorTexts::tr("写入失败：什么也没有写入");
    case Reason::kEndedEarly:
      return ErrorTexts::tr("文件在合并期间被修改：只有 %1 字节，数据块需要 %2 字节").arg(n(d.present), n(d.needed));
    case Reason::kChangedSinceChecked:
    case Reason::kChangedAfterMerge: return ErrorTexts::tr("文件在检查之后被修改");
    case Reason::kChangedDuringMerge: return ErrorTexts::tr("复制期间文件被改写：输出会混合它的新旧两个版本，所以没有写入");
    case Reason::kNameNotDecodable: return ErrorTexts::tr("无法打开：文件名中有无法解码的字符，按此名称找不到文件");
    case Reason::kLinkUnreadable: return ErrorTexts::tr("无法读取符号链接") + Because(e);
    case Reason::kLinkLoop: return ErrorTexts::tr("符号链接层数过多");
    case Reason::kNamesFolder: return ErrorTexts::tr("指的是文件夹，不是文件");
    case Reason::kFolderUnopenable: return ErrorTexts::tr("无法打开所在的文件夹 %1").arg(Path(d.folder)) + Because(e);
    case Reason::kCannotCreateIn: return ErrorTexts::tr("无法在文件夹 %1 中新建文件").arg(Path(d.folder)) + Because(e);
    case Reason::kNotEnoughSpace:
      return ErrorTexts::tr("磁盘空间不足：需要 %1，可用的只有 %2").arg(ExactSizeText(d.needed), ExactSizeText(d.free_bytes));
    case Reason::kDiskMayBeFull: {
      QString text = ErrorTexts::tr("写入失败，磁盘可能已满：合并需要 %1").arg(ExactSizeText(d.needed));
      if (d.old_bytes) {
        text += ErrorTexts::tr("；原有的文件有 %1，会保留到新文件完整写好为止，所以两者都要放得下")
                    .arg(ExactSizeText(d.old_bytes));
      }
      return text;
    }
    case Reason::kFlushFailed: return ErrorTexts::tr("无法写入磁盘") + Because(e);
    case Reason::kAlreadyExists: return ErrorTexts::tr("文件已存在");
    case Reason::kCannotCreate: return ErrorTexts::tr("无法新建文件") + Because(e);
    case Reason::kCannotReplace: return ErrorTexts::tr("无法替换原有的文件") + Because(e);
    case Reason::kFolderFlushFailed: return ErrorTexts::tr("已写入，但所在的文件夹无法写入磁盘") + Because(e);
    case Reason::kSameAsInput: return ErrorTexts::tr("输出文件不能是输入文件");
    case Reason::kOutputTooLarge:
      return ErrorTexts::tr("合并后的文件将有 %1，WAV 文件最多 4 GiB").arg(ExactSizeText(d.output_bytes));
    case Reason::kNameTooLong:
      return ErrorTexts::tr("文件名有 %1 字节，所在的磁盘最多允许 %2 字节").arg(n(d.name_length), n(d.name_limit));
    case Reason::kNameRefused:
      return (d.fat_character ? ErrorTexts::tr("所在的磁盘不接受这个文件名：其中有 FAT 不允许的字符（如 ? : * \" < > |）")
                              : ErrorTexts::tr("所在的磁盘不接受这个文件名")) +
             Because(e);
    case Reason::kWindowsDeviceName:
      return ErrorTexts::tr("Windows 把这个文件名当作设备（如 CON、NUL、COM1），不能用作文件名");
    case Reason::kFileSystemFileLimit:
      return ErrorTexts::tr("输出文件所在的磁盘（%1）不能存放 4 GB 以上的文件").arg(Utf8(d.file_system));
    case Reason::kChunkTooLarge: return ErrorTexts::tr("“%1”块超过 4 GiB，无法复制").arg(Utf8(d.id));
    case Reason::kFormatDiffers:
      return ErrorTexts::tr("与第一个文件不同：%1").arg(DifferencesText(d.fields, d.first_format, d.this_format));
    case Reason::kNoInputs: return ErrorTexts::tr("没有要合并的文件");
    case Reason::kCancelled: return ErrorTexts::tr("合并已取消");
    case Reason::kNotContinuous: {
      const std::uint64_t k = d.delta < 0 ? 0 - static_cast<std::uint64_t>(d.delta) : static_cast<std::uint64_t>(d.delta);
      return (d.delta < 0 ? ErrorTexts::tr("在 %1 结束前 %2 个采样（%3 秒）就已开始，前后不相接")
                          : ErrorTexts::tr("在 %1 结束后 %2 个采样（%3 秒）才开始，前后不相接"))
          .arg(Path(d.other_file), n(k), SecondsText(k, d.rate));
    }
    case Reason::kNoTimeReference:
      return ErrorTexts::tr("没有录音时间（bext 或 iXML），无法查明与 %1 是否相接").arg(Path(d.other_file));
    case Reason::kCannotDropCache: return ErrorTexts::tr("无法让系统丢弃缓存中的内容") + Because(e);
    case Reason::kHeaderDiffers: return ErrorTexts::tr("读回的文件头与写入的不同");
    case Reason::kSamplesDiffer:
      return ErrorTexts::tr("读回的样本与写入的不同，最早在数据块的第 %1 字节").arg(n(d.offset));
    case Reason::kCannotCompare:
      return ErrorTexts::tr("无法比较：合并取了 %1 字节样本，输出文件中有 %2 字节").arg(n(d.taken_bytes), n(d.data_bytes));
    case Reason::kNoLongerWav: return ErrorTexts::tr("读回的文件已不是合并写入的 WAV 文件");
    case Reason::kOutputReplaced: return ErrorTexts::tr("输出文件已被另一个程序换成了别的文件，没有读回校验");
    case Reason::kEnd: break;  // not a reason
  }
  return ErrorText(e.code()) + Because(e);
}

QString ErrorLine(const wav::Failure& error) {
  if (error.file.empty()) return ReasonText(error);
  return Path(error.file) + ErrorTexts::tr("：") + ReasonText(error);
}

QString ErrorDetails(const wav::Failure& error) {
  QStringList lines;
  for (const wav::Failure* at = error.detail().cause.get(); at; at = at->detail().cause.get()) lines << ErrorLine(*at);
  // What the disk said does not say "full": say why it means it.
  if (const wav::Failure* said = error.detail().cause.get(); error.why == wav::Reason::kDiskMayBeFull && said) {
    const int err = said->detail().sys_errno;
    if (err != 0 && err != ENOSPC && !IsQuota(err)) {
      lines.front() += ErrorTexts::tr("（系统错误 %1）；写入的是合并刚新建的文件，有的磁盘（如用 FUSE 挂载的 FAT 存储卡）满了时就这样回答")
                           .arg(ErrnoName(err));
    }
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace corvane::ui
