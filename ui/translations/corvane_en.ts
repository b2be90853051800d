<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ErrorTexts</name>
    <message>
        <source>无法打开文件</source>
        <translation>The file cannot be opened</translation>
    </message>
    <message>
        <source>读取文件出错</source>
        <translation>Error reading the file</translation>
    </message>
    <message>
        <source>不是可以合并的 WAV 文件</source>
        <translation>Not a WAV file that can be merged</translation>
    </message>
    <message>
        <source>文件太短，不是完整的 WAV 文件</source>
        <translation>The file is too short to be a whole WAV file</translation>
    </message>
    <message>
        <source>文件中没有数据块</source>
        <translation>The file has no data chunk</translation>
    </message>
    <message>
        <source>文件的格式块无效</source>
        <translation>The file&apos;s format chunk is invalid</translation>
    </message>
    <message>
        <source>格式与第一个文件不同</source>
        <translation>The format differs from the first file&apos;s</translation>
    </message>
    <message>
        <source>合并后的文件将超过 4 GiB</source>
        <translation>The merged file would exceed 4 GiB</translation>
    </message>
    <message>
        <source>输出文件无效</source>
        <translation>The output file is invalid</translation>
    </message>
    <message>
        <source>输出文件已存在</source>
        <translation>The output file already exists</translation>
    </message>
    <message>
        <source>写入输出文件出错</source>
        <translation>Error writing the output file</translation>
    </message>
    <message>
        <source>文件在合并期间被修改</source>
        <translation>The file was changed during the merge</translation>
    </message>
    <message>
        <source>合并已取消</source>
        <translation>The merge was cancelled</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>超出磁盘配额</source>
        <translation>the disk quota is exceeded</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>输入/输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>文件超出了允许的大小</source>
        <translation>the file is larger than allowed</translation>
    </message>
    <message>
        <source>是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>符号链接层数过多</source>
        <translation>too many levels of symbolic links</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>the file already exists</translation>
    </message>
    <message>
        <source>设备或资源忙</source>
        <translation>the device or resource is busy</translation>
    </message>
    <message>
        <source>打开的文件过多</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>不能跨文件系统</source>
        <translation>cannot cross file systems</translation>
    </message>
    <message>
        <source>文件正被使用</source>
        <translation>the file is in use</translation>
    </message>
    <message>
        <source>系统错误 %1</source>
        <translation>system error %1</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>format</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>channels</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>sample rate</translation>
    </message>
    <message>
        <source>位数</source>
        <translation>bits</translation>
    </message>
    <message>
        <source>块对齐</source>
        <translation>block align</translation>
    </message>
    <message>
        <source>有效位数</source>
        <translation>valid bits</translation>
    </message>
    <message>
        <source>声道布局</source>
        <translation>channel layout</translation>
    </message>
    <message>
        <source>子格式</source>
        <translation>sub-format</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>文件只有 %1 字节，WAV 文件头需要 12 字节</source>
        <translation>the file is %1 bytes long; a WAV header needs 12</translation>
    </message>
    <message>
        <source>是大端序的 RIFX 文件，只能合并小端序的 WAV 文件</source>
        <translation>it is a big-endian RIFX file; only little-endian WAV files can be merged</translation>
    </message>
    <message>
        <source>不是 WAV 文件：开头是“%1”，不是“RIFF”</source>
        <translation>not a WAV file: it starts with “%1”, not “RIFF”</translation>
    </message>
    <message>
        <source>不是 WAV 文件：RIFF 类型是“%1”，不是“WAVE”</source>
        <translation>not a WAV file: its RIFF form is “%1”, not “WAVE”</translation>
    </message>
    <message>
        <source>RIFF 文件头之后没有任何块，没有数据块</source>
        <translation>no chunks follow the RIFF header, so there is no data chunk</translation>
    </message>
    <message>
        <source>前 %1 个块中没有数据块</source>
        <translation>no data chunk in the first %1 chunks</translation>
    </message>
    <message>
        <source>没有数据块（文件可能已损坏或不完整）</source>
        <translation>no data chunk (the file may be damaged or incomplete)</translation>
    </message>
    <message>
        <source>数据块之前没有格式块</source>
        <translation>no format chunk before the data chunk</translation>
    </message>
    <message>
        <source>格式块只有 %1 字节，至少需要 14 字节</source>
        <translation>the fmt chunk is %1 bytes; at least 14 are needed</translation>
    </message>
    <message>
        <source>扩展格式块只有 %1 字节，需要 40 字节</source>
        <translation>the extensible fmt chunk is %1 bytes; 40 are needed</translation>
    </message>
    <message>
        <source>格式块中的通道数为 0</source>
        <translation>the fmt chunk says 0 channels</translation>
    </message>
    <message>
        <source>格式块中的块对齐为 0</source>
        <translation>the fmt chunk says a block align of 0</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>无法读取文件信息</source>
        <translation>cannot be examined</translation>
    </message>
    <message>
        <source>是一个文件夹，不是文件</source>
        <translation>is a folder, not a file</translation>
    </message>
    <message>
        <source>不是普通文件（是管道、套接字或设备）</source>
        <translation>is not a regular file (a pipe, socket or device)</translation>
    </message>
    <message>
        <source>在偏移 %1 处读取失败</source>
        <translation>reading failed at offset %1</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>writing failed</translation>
    </message>
    <message>
        <source>写入失败：什么也没有写入</source>
        <translation>writing failed: nothing was written</translation>
    </message>
    <message>
        <source>文件在合并期间被修改：只有 %1 字节，数据块需要 %2 字节</source>
        <translation>the file changed during the merge: %1 bytes present, the data chunk needs %2</translation>
    </message>
    <message>
        <source>文件在检查之后被修改</source>
        <translation>the file changed after it was checked</translation>
    </message>
    <message>
        <source>复制期间文件被改写：输出会混合它的新旧两个版本，所以没有写入</source>
        <translation>the file was rewritten while it was copied: the output would mix its old and new versions, so it was not written</translation>
    </message>
    <message>
        <source>无法读取符号链接</source>
        <translation>the symbolic link cannot be read</translation>
    </message>
    <message>
        <source>指的是文件夹，不是文件</source>
        <translation>names a folder, not a file</translation>
    </message>
    <message>
        <source>无法打开所在的文件夹 %1</source>
        <translation>its folder %1 cannot be opened</translation>
    </message>
    <message>
        <source>无法在文件夹 %1 中新建文件</source>
        <translation>no file can be created in the folder %1</translation>
    </message>
    <message>
        <source>无法写入磁盘</source>
        <translation>flushing to disk failed</translation>
    </message>
    <message>
        <source>无法新建文件</source>
        <translation>the file cannot be created</translation>
    </message>
    <message>
        <source>无法替换原有的文件</source>
        <translation>the existing file cannot be replaced</translation>
    </message>
    <message>
        <source>已写入，但所在的文件夹无法写入磁盘</source>
        <translation>written, but its folder could not be flushed to disk</translation>
    </message>
    <message>
        <source>输出文件不能是输入文件</source>
        <translation>the output file cannot be an input file</translation>
    </message>
    <message>
        <source>“%1”块超过 4 GiB，无法复制</source>
        <translation>the “%1” chunk is larger than 4 GiB and cannot be copied</translation>
    </message>
    <message>
        <source>没有要合并的文件</source>
        <translation>there are no files to merge</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>格式块中的块对齐 %1 字节不是通道数 %2 的整数倍</source>
        <translation>the fmt chunk&apos;s block align of %1 bytes is not a whole multiple of its %2 channels</translation>
    </message>
    <message>
        <source>格式块中的块对齐 %1 字节放不下一帧，至少需要 %2 字节</source>
        <translation>the fmt chunk&apos;s block align of %1 bytes cannot hold a frame, which needs at least %2 bytes</translation>
    </message>
    <message>
        <source>格式块中的有效位数 %1 大于每个样本的位数 %2</source>
        <translation>the fmt chunk says %1 valid bits, more than its %2 bits per sample</translation>
    </message>
    <message>
        <source>输出文件所在的磁盘不能存放这么大的文件</source>
        <translation>the disk of the output cannot hold a file this large</translation>
    </message>
    <message>
        <source>文件名有 %1 字节，所在的磁盘最多允许 %2 字节</source>
        <translation>its name is %1 bytes long; its disk allows at most %2</translation>
    </message>
    <message>
        <source>所在的磁盘不接受这个文件名：其中有 FAT 不允许的字符（如 ? : * &quot; &lt; &gt; |）</source>
        <translation>its disk refuses this name: it holds a character FAT forbids (such as ? : * &quot; &lt; &gt; |)</translation>
    </message>
    <message>
        <source>所在的磁盘不接受这个文件名</source>
        <translation>its disk refuses this name</translation>
    </message>
    <message>
        <source>输出文件所在的磁盘（%1）不能存放 4 GB 以上的文件</source>
        <translation>the disk of the output (%1) cannot hold files of 4 GB or more</translation>
    </message>
    <message>
        <source>Windows 把这个文件名当作设备（如 CON、NUL、COM1），不能用作文件名</source>
        <translation>Windows takes this name for a device (such as CON, NUL, COM1); it cannot name a file</translation>
    </message>
    <message>
        <source>无法让系统丢弃缓存中的内容</source>
        <translation>the system could not be made to drop its cached copy</translation>
    </message>
    <message>
        <source>读回的文件头与写入的不同</source>
        <translation>the header read back differs from the one written</translation>
    </message>
    <message>
        <source>读回的样本与写入的不同，最早在数据块的第 %1 字节</source>
        <translation>the samples read back differ from those written, first at byte %1 of the data chunk</translation>
    </message>
    <message>
        <source>无法比较：合并取了 %1 字节样本，输出文件中有 %2 字节</source>
        <translation>cannot be compared: the merge took %1 bytes of samples, the output holds %2</translation>
    </message>
    <message>
        <source>读回的文件已不是合并写入的 WAV 文件</source>
        <translation>the file read back is no longer the WAV file the merge wrote</translation>
    </message>
    <message>
        <source>输出文件已被另一个程序换成了别的文件，没有读回校验</source>
        <translation>another program has put another file at the output&apos;s name: it was not read back</translation>
    </message>
    <message>
        <source>看起来是 MP3 文件，不是 WAV 文件</source>
        <translation>looks like an MP3 file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 FLAC 文件，不是 WAV 文件</source>
        <translation>looks like a FLAC file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 Ogg 文件，不是 WAV 文件</source>
        <translation>looks like an Ogg file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 AIFF 文件，不是 WAV 文件</source>
        <translation>looks like an AIFF file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 MP4 或 M4A 文件，不是 WAV 文件</source>
        <translation>looks like an MP4 or M4A file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 AAC 文件，不是 WAV 文件</source>
        <translation>looks like an AAC file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 CAF 文件，不是 WAV 文件</source>
        <translation>looks like a CAF file, not a WAV file</translation>
    </message>
    <message>
        <source>看起来是 Wave64 文件，不是 WAV 文件</source>
        <translation>looks like a Wave64 file, not a WAV file</translation>
    </message>
    <message>
        <source>PCM</source>
        <translation>PCM</translation>
    </message>
    <message>
        <source>IEEE 浮点</source>
        <translation>IEEE float</translation>
    </message>
    <message>
        <source>A 律</source>
        <translation>A-law</translation>
    </message>
    <message>
        <source>μ 律</source>
        <translation>mu-law</translation>
    </message>
    <message>
        <source>MS ADPCM 压缩</source>
        <translation>MS ADPCM</translation>
    </message>
    <message>
        <source>IMA ADPCM 压缩</source>
        <translation>IMA ADPCM</translation>
    </message>
    <message>
        <source>MPEG 音频</source>
        <translation>MPEG</translation>
    </message>
    <message>
        <source>MP3</source>
        <translation>MP3</translation>
    </message>
    <message>
        <source>扩展格式 %1</source>
        <translation>extensible %1</translation>
    </message>
    <message>
        <source>%1（扩展格式）</source>
        <translation>%1 (extensible)</translation>
    </message>
    <message>
        <source>%1 %2 对 %3</source>
        <translation>%1 %2 vs %3</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>与第一个文件不同：%1</source>
        <translation>differs from the first file: %1</translation>
    </message>
    <message>
        <source>在 %1 结束前 %2 个采样（%3 秒）就已开始，前后不相接</source>
        <translation>starts %2 samples (%3 s) before %1 ends: the pieces are not continuous</translation>
    </message>
    <message>
        <source>在 %1 结束后 %2 个采样（%3 秒）才开始，前后不相接</source>
        <translation>starts %2 samples (%3 s) after %1 ends: the pieces are not continuous</translation>
    </message>
    <message>
        <source>没有录音时间（bext 或 iXML），无法查明与 %1 是否相接</source>
        <translation>has no recording time (bext or iXML), so whether it follows on from %1 cannot be checked</translation>
    </message>
    <message>
        <source>写入失败，磁盘可能已满：合并需要 %1</source>
        <translation>writing failed, the disk may be full: the merge needs %1</translation>
    </message>
    <message>
        <source>合并后的文件将有 %1，WAV 文件最多 4 GiB</source>
        <translation>the merged file would be %1; a WAV file holds at most 4 GiB</translation>
    </message>
    <message>
        <source>（系统错误 %1）；写入的是合并刚新建的文件，有的磁盘（如用 FUSE 挂载的 FAT 存储卡）满了时就这样回答</source>
        <translation> (system error %1); the file written is the one the merge has just created, and some disks (such as FAT cards mounted through FUSE) answer so when they are full</translation>
    </message>
    <message>
        <source>；原有的文件有 %1，会保留到新文件完整写好为止，所以两者都要放得下</source>
        <translation>; the old file, of %1, stays until the new one is complete, so both must fit</translation>
    </message>
    <message>
        <source>无法打开：文件名中有无法解码的字符，按此名称找不到文件</source>
        <translation>cannot be opened: its name holds characters that could not be decoded, so no file is found by it</translation>
    </message>
    <message>
        <source>磁盘空间不足：需要 %1，可用的只有 %2</source>
        <translation>not enough disk space: %1 needed, only %2 free</translation>
    </message>
</context>
<context>
    <name>FileDialogs</name>
    <message>
        <source>所有(*.*)</source>
        <translation>All (*.*)</translation>
    </message>
    <message>
        <source>WAV 文件 (*.wav)</source>
        <translation>Wav Files (*.wav)</translation>
    </message>
</context>
<context>
    <name>ListMenu</name>
    <message>
        <source>增加文件 (&amp;A)</source>
        <translation>&amp;Add Files</translation>
    </message>
    <message>
        <source>删除文件 (&amp;D)</source>
        <translation>&amp;Delete File</translation>
    </message>
    <message>
        <source>上移文件 (&amp;U)</source>
        <translation>Move &amp;Up</translation>
    </message>
    <message>
        <source>下移文件 (&amp;D)</source>
        <translation>Move &amp;Down</translation>
    </message>
    <message>
        <source>按录音时间排序(&amp;T)</source>
        <translation>Sort by Recording &amp;Time</translation>
    </message>
</context>
<context>
    <name>MergeList</name>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>声音文件文件</source>
        <translation>Sound file</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>位数</source>
        <translation>Bits</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
</context>
<context>
    <name>ReadinessText</name>
    <message>
        <source>至少需要两个文件才能合并</source>
        <translation>At least two files are needed for a merge</translation>
    </message>
    <message>
        <source>%1 的文件名不以“.wav”结尾</source>
        <translation>The name of %1 does not end in “.wav”</translation>
    </message>
    <message>
        <source>%1 无法读取：%2</source>
        <translation>%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 无法读取</source>
        <translation>%1 cannot be read</translation>
    </message>
    <message numerus="yes">
        <source>共 %n 个文件，总时长 %1，输出 %2</source>
        <translation>
            <numerusform>%n file, %1 in all, output %2</numerusform>
            <numerusform>%n files, %1 in all, output %2</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 与 %2 不同：%3</source>
        <translation>%1 differs from %2: %3</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>首尾相接</source>
        <translation>each file starts where the one before ends</translation>
    </message>
    <message>
        <source>第 %1 个文件前缺 %2 秒</source>
        <translation>%2 s missing before file %1</translation>
    </message>
    <message>
        <source>第 %1 个文件与前一个重叠 %2 秒</source>
        <translation>file %1 overlaps the one before by %2 s</translation>
    </message>
</context>
<context>
    <name>SizeTexts</name>
    <message>
        <source>%1 字节</source>
        <translation>%L1 bytes</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>WarningTexts</name>
    <message>
        <source>标记块（cue）已损坏，其中的标记没有写入</source>
        <translation>its cue chunk is damaged; its markers are left out</translation>
    </message>
    <message>
        <source>标签列表（adtl）已损坏，没有写入</source>
        <translation>its label list (adtl) is damaged and is left out</translation>
    </message>
    <message>
        <source>标签列表有 %1 字节，超过了可读取的 %2 字节，没有写入</source>
        <translation>its label list holds %1 bytes, more than the %2 that are read; it is left out</translation>
    </message>
    <message>
        <source>文件开头的合并标记超出了标记块能记录的位置（32 位），没有写入</source>
        <translation>the join marker at its start would lie past the 32-bit positions of a cue chunk; it is left out</translation>
    </message>
    <message>
        <source>压缩音频的位置不以帧计，不能添加合并标记</source>
        <translation>join markers are not added to compressed audio, whose positions are not frames</translation>
    </message>
    <message>
        <source>压缩音频中的标记无法移到合并后的位置，没有写入</source>
        <translation>its markers are left out: in compressed audio their positions cannot be moved</translation>
    </message>
    <message numerus="yes">
        <source>有 %1 个标记块（cue），只读取了第一个，其余 %n 个没有写入</source>
        <translation>
            <numerusform>has %1 cue chunks; only the first is read, and the other is left out</numerusform>
            <numerusform>has %1 cue chunks; only the first is read, and the other %n are left out</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标签不属于此文件中的任何标记，没有写入</source>
        <translation>
            <numerusform>%n label names no marker of this file; it is left out</numerusform>
            <numerusform>%n labels name no marker of this file; they are left out</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标记没有写入：一个标记块最多记录 %1 个标记</source>
        <translation>
            <numerusform>%n marker is left out: a cue chunk holds at most %1</numerusform>
            <numerusform>%n markers are left out: a cue chunk holds at most %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标签没有写入：一个标签列表最多 %1 字节</source>
        <translation>
            <numerusform>%n label is left out: a label list holds at most %1 bytes</numerusform>
            <numerusform>%n labels are left out: a label list holds at most %1 bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>块多于 %1 个：偏移 %2 之后的 %3 字节没有读取，其中的块没有写入</source>
        <translation>has more than %1 chunks; the %3 bytes after offset %2 are not read, and chunks there are not carried over</translation>
    </message>
    <message>
        <source>不完整：头部声称 %1 字节，只有 %2 字节</source>
        <translation>cut short: its header claims %1 bytes, the file holds only %2</translation>
    </message>
    <message>
        <source>没有音频：头部声称 %1 字节，文件中有 %2 字节</source>
        <translation>no audio: its header claims %1 bytes, the file holds %2</translation>
    </message>
    <message>
        <source>有内容没有写入输出文件</source>
        <translation>something was left out of the output file</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>广播扩展块（bext）只有 %1 字节，短于其固定字段的 %2 字节，没有读取</source>
        <translation>the broadcast extension chunk (bext) has only %1 bytes, fewer than the %2 of its fixed fields; it is not read</translation>
    </message>
    <message>
        <source>广播扩展块（bext）的编码历史超过 %1 字节，只读取了这些</source>
        <translation>the coding history of the broadcast extension chunk (bext) is longer than %1 bytes; only those are read</translation>
    </message>
    <message>
        <source>iXML 块不是有效的 iXML（在第 %1 字节处出错），没有读取</source>
        <translation>the iXML chunk is not valid iXML (it breaks at byte %1); it is not read</translation>
    </message>
    <message>
        <source>iXML 块有 %1 字节，超过了可读取的 %2 字节，没有读取</source>
        <translation>the iXML chunk has %1 bytes, more than the %2 that are read; it is not read</translation>
    </message>
    <message>
        <source>在 %1 结束后 %2 个采样（%3 秒）才开始</source>
        <translation>starts %2 samples (%3 s) after %1 ends</translation>
    </message>
    <message>
        <source>在 %1 结束前 %2 个采样（%3 秒）就已开始</source>
        <translation>starts %2 samples (%3 s) before %1 ends</translation>
    </message>
    <message>
        <source>标记 %1</source>
        <translation>marker %1</translation>
    </message>
    <message>
        <source>标记 %1“%2”</source>
        <translation>marker %1 “%2”</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个标记没有写入（在文件末尾之后）</source>
        <translation>
            <numerusform>%n marker was left out (past the end of its file)</numerusform>
            <numerusform>%n markers were left out (past the end of their files)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个标记没有写入（超出了标记块能记录的位置）</source>
        <translation>
            <numerusform>%n marker was left out (beyond what a cue chunk can place)</numerusform>
            <numerusform>%n markers were left out (beyond what a cue chunk can place)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个标记没有写入（超出了标记块的上限）</source>
        <translation>
            <numerusform>%n marker was left out (more than a cue chunk holds)</numerusform>
            <numerusform>%n markers were left out (more than a cue chunk holds)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个标签没有写入（不属于任何标记）</source>
        <translation>
            <numerusform>%n label was left out (it names no marker)</numerusform>
            <numerusform>%n labels were left out (they name no marker)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个标签没有写入（超出了标签列表的上限）</source>
        <translation>
            <numerusform>%n label was left out (more than a label list holds)</numerusform>
            <numerusform>%n labels were left out (more than a label list holds)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个已损坏的标记块或标签列表没有写入</source>
        <translation>
            <numerusform>%n damaged marker chunk or label list was left out</numerusform>
            <numerusform>%n damaged marker chunks or label lists were left out</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个多余的标记块没有写入</source>
        <translation>
            <numerusform>%n extra cue chunk was left out</numerusform>
            <numerusform>%n extra cue chunks were left out</numerusform>
        </translation>
    </message>
    <message>
        <source>压缩音频中的标记没有写入</source>
        <translation>Markers in compressed audio were left out</translation>
    </message>
    <message>
        <source>压缩音频没有添加合并标记</source>
        <translation>No join markers were added to compressed audio</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个文件的块太多，后面的块没有读取</source>
        <translation>
            <numerusform>%n file has too many chunks; the later ones were not read</numerusform>
            <numerusform>%n files have too many chunks; the later ones were not read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个文件不完整，只合并了其中有的音频</source>
        <translation>
            <numerusform>%n file is incomplete; only the audio it holds was merged</numerusform>
            <numerusform>%n files are incomplete; only the audio they hold was merged</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个文件没有音频</source>
        <translation>
            <numerusform>%n file has no audio</numerusform>
            <numerusform>%n files have no audio</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 处录音信息（bext、iXML）没有完整读取</source>
        <translation>
            <numerusform>%n piece of recording metadata (bext, iXML) was not read in full</numerusform>
            <numerusform>%n pieces of recording metadata (bext, iXML) were not read in full</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个文件与前一个文件之间有间隔</source>
        <translation>
            <numerusform>%n file starts after a gap behind the one before it</numerusform>
            <numerusform>%n files start after a gap behind the one before them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个文件与前一个文件重叠</source>
        <translation>
            <numerusform>%n file overlaps the one before it</numerusform>
            <numerusform>%n files overlap the one before them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 处内容没有写入输出文件</source>
        <translation>
            <numerusform>%n thing was left out of the output file</numerusform>
            <numerusform>%n things were left out of the output file</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 在第 %2 帧，在文件末尾（共 %3 帧）之后，没有写入</source>
        <translation>%1 at frame %2 lies past the end of the file (%3 frames); it is left out</translation>
    </message>
    <message>
        <source>%1 在第 %2 帧，合并后超出了标记块能记录的位置（32 位），没有写入</source>
        <translation>%1 at frame %2 would lie past the 32-bit positions of a cue chunk; it is left out</translation>
    </message>
    <message numerus="yes">
        <source>（%n 次）</source>
        <translation>
            <numerusform> (%n time)</numerusform>
            <numerusform> (%n times)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 项只描述第一个文件自己样本的信息没有写入</source>
        <translation>
            <numerusform>%n item that describes the first file&apos;s own samples only was left out</numerusform>
            <numerusform>%n items that describe the first file&apos;s own samples only were left out</numerusform>
        </translation>
    </message>
    <message>
        <source>“%1”块只描述此文件自己的样本，合并后的文件中没有写入</source>
        <translation>its “%1” chunk describes its own samples only; the joined file goes without it</translation>
    </message>
    <message>
        <source>没有可合并的峰值块（PEAK），合并后的文件中没有写入</source>
        <translation>has no peak chunk (PEAK) to merge; the joined file goes without one</translation>
    </message>
    <message>
        <source>广播扩展块（bext）中的响度只是此文件自己的，合并后的文件中记为“未测量”</source>
        <translation>the loudness in its broadcast extension chunk (bext) is its own samples&apos;; the joined file says “not measured”</translation>
    </message>
    <message>
        <source>第一个文件的响度只属于它自己的样本，输出中记为“未测量”</source>
        <translation>the first file&apos;s loudness was measured on its own samples; the output&apos;s says “not measured”</translation>
    </message>
</context>
<context>
    <name>corvane::ui::CAboutDlg</name>
    <message>
        <source>关于Corvane</source>
        <translation>About Corvane</translation>
    </message>
    <message>
        <source>Corvane，%1 版</source>
        <translation>Corvane, version %1</translation>
    </message>
    <message>
        <source>最新版：&lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</source>
        <translation>Latest version: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</translation>
    </message>
    <message>
        <source>使用 Qt %1（GNU LGPL 3.0）；许可证与源码说明见程序旁的 Qt-NOTICE.txt</source>
        <translation>Uses Qt %1 (GNU LGPL 3.0); its licence and where its source is: Qt-NOTICE.txt beside the program</translation>
    </message>
    <message>
        <source>使用 Qt %1（GNU LGPL 3.0）</source>
        <translation>Uses Qt %1 (GNU LGPL 3.0)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>corvane::ui::CCorvaneDlg</name>
    <message>
        <source>输出文件：</source>
        <translation>Output file:</translation>
    </message>
    <message>
        <source>选择输出文件</source>
        <translation>Choose the output file</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>请输入正常文件</source>
        <translation>Please enter a valid file</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>输出文件不能是输入文件
序号 %1：%2</source>
        <translation>The output file cannot be an input file
No. %1: %2</translation>
    </message>
    <message>
        <source>请输入正常文件
</source>
        <translation>Please enter a valid file
</translation>
    </message>
    <message>
        <source>文件存在，是否替换？</source>
        <translation>The file exists. Replace it?</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>合并完成</source>
        <translation>Merge complete</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>合并出错</source>
        <translation>Error while merging</translation>
    </message>
    <message>
        <source>合并新建出错</source>
        <translation>Error creating the merged file</translation>
    </message>
    <message>
        <source>取消合并？</source>
        <translation>Cancel the merge?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>停止合并，不写入任何文件</source>
        <translation>Stop the merge without writing any file</translation>
    </message>
    <message>
        <source>合并已取消：没有写入任何文件</source>
        <translation>Merge cancelled: no file was written</translation>
    </message>
    <message>
        <source>时长 %1，大小 %2</source>
        <translation>Length %1, size %2</translation>
    </message>
    <message>
        <source>大小 %1</source>
        <translation>Size %1</translation>
    </message>
    <message>
        <source>比各文件头部声称的短 %1（%2 字节）</source>
        <translation>%1 (%L2 bytes) shorter than the files&apos; headers claim</translation>
    </message>
    <message>
        <source>比各文件头部声称的少 %1 字节</source>
        <translation>%L1 bytes fewer than the files&apos; headers claim</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open the folder</translation>
    </message>
    <message>
        <source>已在列表中（序号 %1）</source>
        <translation>is already in the list (No. %1)</translation>
    </message>
</context>
<context>
    <name>corvane::ui::EmptyListHint</name>
    <message>
        <source>右键单击或把文件拖到这里，或按 %1 添加文件</source>
        <translation>Right-click or drag files here, or press %1 to add files</translation>
    </message>
</context>
</TS>
