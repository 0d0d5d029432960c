// The files and encodings of cat, write and convert (text_files.h).
#include "text_files.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "choices.h"
#include "utf8_text.h"

namespace qmhost_tool {

OpenFile::OpenFile(Session& session, const std::string& path, IoeOpenParams params, const char* name) {
  std::u32string text = fromArgument(path);
  params.journal = session.journal.get();
  file_ = session.ext->open(session.ext, units(text), static_cast<int32_t>(text.size()), &params, 0, 0, name,
                            &status_);
}

QMStatus OpenFile::close() {
  if (file_ == nullptr) return QM_OK;
  QMStatus status = file_->close(file_);
  file_ = nullptr;
  return status;
}

std::string openedName(const std::string& operand, bool output) {
  if (operand != "-") return operand;
  return output ? "/dev/stdout" : "/dev/stdin";
}

uint32_t standardOutputAccess() {
  struct stat info {};
  return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) ? IOE_ACCESS_APPEND : IOE_ACCESS_OUTPUT;
}

namespace {

// The locale's character sets the host has an encoding for.
struct Codeset {
  const char* name;
  uint32_t encoding;
};
constexpr Codeset kCodesets[] = {{"UTF-8", QM_ENC_UTF8},  {"ISO-8859-1", QM_ENC_OS}, {"ISO-8859-15", 21},
                                 {"CP1252", 22}};

uint32_t localeEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  for (const Codeset& known : kCodesets)
    if (codeset != nullptr && strcasecmp(codeset, known.name) == 0) return known.encoding;
  // Any other set (the C locale's ASCII among them): the library's default,
  // which reads every byte.
  return 0;
}

// The byte order a file's mark says: unit is 2 for UTF-16, 4 for UTF-32.
uint32_t markedOrder(Session& session, const std::string& path, uint32_t unit) {
  const uint32_t bigEndian = unit == 2 ? QM_ENC_UTF16BE : QM_ENC_UTF32BE;
  const uint32_t littleEndian = unit == 2 ? QM_ENC_UTF16LE : QM_ENC_QMCHAR;
  std::string expanded;
  if (path == "-" || !expandName(session, path, expanded)) return bigEndian;
  unsigned char start[4] = {};
  const int fd = ::open(expanded.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bigEndian;
  const ssize_t got = ::read(fd, start, unit);
  ::close(fd);
  if (got != static_cast<ssize_t>(unit)) return bigEndian;
  const bool little = start[0] == 0xFF && start[1] == 0xFE && (unit == 2 || (start[2] == 0 && start[3] == 0));
  return little ? littleEndian : bigEndian;
}

}  // namespace

bool textEncoding(Session& session, const Arguments& args, const char* option, const std::string& path,
                  bool output, uint32_t& encoding) {
  encoding = args.choice(option, 0);
  if (encoding == 0) {
    encoding = localeEncoding();
  } else if (encoding == kUtf16Marked || encoding == kUtf32Marked) {
    const uint32_t unit = encoding == kUtf16Marked ? 2 : 4;
    encoding = output ? (unit == 2 ? QM_ENC_UTF16LE : QM_ENC_QMCHAR) : markedOrder(session, path, unit);
  }
  QMEncodingInfo info{};
  if (encoding == 0 || session.ext->nls->GetEncodingInfo(session.ext->nls, encoding, &info) == QM_OK) return true;
  std::fprintf(stderr, "qmhost: unknown encoding %s ('qmhost %s --help' lists them)\n",
               encodingName(encoding).c_str(), args.commandName());
  return false;
}

EncodedSize::EncodedSize(Session& session, uint32_t encoding)
    : session_(session), encoding_(encoding), form_(Form::Measured) {
  QMEncodingInfo info{};
  if (encoding == QM_ENC_UTF8)
    form_ = Form::Utf8;
  else if (encoding == QM_ENC_UTF16BE || encoding == QM_ENC_UTF16LE)
    form_ = Form::Utf16;
  else if (encoding == QM_ENC_UTF32BE || encoding == QM_ENC_QMCHAR)
    form_ = Form::Utf32;
  else if (session.ext->nls->GetEncodingInfo(session.ext->nls, encoding, &info) == QM_OK && info.maxBytesPerChar == 1)
    form_ = Form::OneByte;
}

namespace {

// The bytes of text in UTF-8 (Wide 1), in UTF-16 (Wide 2) or, with Wide 0,
// its characters, and its LFs and CRs: four characters at a time, summed in
// 32-bit lanes a chunk at a time (characters are below 2^31, so signed
// compares tell their widths).
template <int Wide>
TextCounts countByWidth(const QMChar* text, size_t count) {
  constexpr size_t kChunk = size_t{1} << 24;
  auto sum = [](__m128i lanes) {
    uint32_t four[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(four), lanes);
    return uint64_t{four[0]} + four[1] + four[2] + four[3];
  };
  auto extra = [](int32_t c) -> uint32_t {
    if constexpr (Wide == 1) return (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    return Wide == 2 ? 2u * (c >= 0x10000) : 0u;
  };
  TextCounts counts;
  counts.bytes = (Wide == 2 ? 2 : 1) * uint64_t{count};
  size_t i = 0;
  while (count - i >= 4) {
    const size_t end = i + std::min(count - i, kChunk) / 4 * 4;
    __m128i beyond = _mm_setzero_si128(), lf = beyond, cr = beyond;
    for (; i < end; i += 4) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i fourth = _mm_cmpgt_epi32(c, _mm_set1_epi32(0xFFFF));
      if constexpr (Wide == 1)
        beyond = _mm_sub_epi32(_mm_sub_epi32(beyond, _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F))),
                               _mm_add_epi32(_mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF)), fourth));
      else if constexpr (Wide == 2)
        beyond = _mm_sub_epi32(beyond, _mm_add_epi32(fourth, fourth));
      lf = _mm_sub_epi32(lf, _mm_cmpeq_epi32(c, _mm_set1_epi32('\n')));
      cr = _mm_sub_epi32(cr, _mm_cmpeq_epi32(c, _mm_set1_epi32('\r')));
    }
    counts.bytes += sum(beyond);
    counts.lineFeeds += sum(lf);
    counts.carriageReturns += sum(cr);
  }
  for (; i < count; ++i) {
    counts.bytes += extra(static_cast<int32_t>(text[i]));
    counts.lineFeeds += text[i] == '\n';
    counts.carriageReturns += text[i] == '\r';
  }
  return counts;
}

}  // namespace

TextCounts EncodedSize::counts(const QMChar* text, size_t count) const {
  switch (form_) {
    case Form::Utf8: return countByWidth<1>(text, count);
    case Form::Utf16: return countByWidth<2>(text, count);
    default: break;
  }
  TextCounts counts = countByWidth<0>(text, count);
  if (form_ == Form::Utf32) counts.bytes *= 4;
  if (form_ != Form::Measured || count == 0) return counts;
  uint32_t measured = 0;
  QMNls* nls = session_.ext->nls;
  if (nls->MeasureText(nls, QM_ENC_QMCHAR, text, static_cast<uint32_t>(count * sizeof(QMChar)), encoding_,
                       &measured) == QM_OK)
    counts.bytes = measured;
  return counts;
}

std::string encodingName(uint32_t encoding) {
  const char* name = choiceName(kEncodings, encoding);
  return name != nullptr && encoding != 0 ? name : std::to_string(encoding);
}

std::string shownOperand(Session& session, const std::string& operand) {
  return operand == "-" ? quoted(operand) : named(session, operand);
}

uint64_t fileSize(Session& session, const std::string& operand) {
  std::string expanded;
  struct stat info {};
  if (operand == "-" || !expandName(session, operand, expanded) || ::stat(expanded.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return 0;
  return static_cast<uint64_t>(info.st_size);
}

int reportOpenFailure(Session& session, const std::string& command, const std::string& path, QMStatus status) {
  std::string expanded;
  struct stat info {};
  if (path != "-" && expandName(session, path, expanded) && ::stat(expanded.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode))
    return reportProblem(command + " " + named(session, path), "is a folder");
  return reportFailure(session, command + " " + shownOperand(session, path), status);
}

bool Transcoder::converts(const void* source, uint32_t bytes) const {
  unsigned char target[64];
  uint32_t written = 0;
  return coder_ != nullptr &&
         coder_->Transcode(coder_, source, static_cast<int32_t>(bytes), target, sizeof target, &written, 0) == QM_OK;
}

int64_t Transcoder::character(const void* source, uint32_t bytes) const {
  QMChar c = 0;
  uint32_t written = 0;
  if (coder_ == nullptr ||
      coder_->Transcode(coder_, source, static_cast<int32_t>(bytes), &c, sizeof c, &written, 0) != QM_OK ||
      written != sizeof c)
    return -1;
  return c;
}

namespace {

// The bytes of a file read again to say where a failure stands, a window at
// a time; closed when it goes.
class FileAgain {
 public:
  FileAgain(Session& session, const std::string& path) {
    std::string expanded;
    if (path != "-" && expandName(session, path, expanded)) fd_ = ::open(expanded.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~FileAgain() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileAgain(const FileAgain&) = delete;
  FileAgain& operator=(const FileAgain&) = delete;
  bool opened() const { return fd_ >= 0; }
  // Up to window.size() bytes from offset; the count, 0 at the end or on a failure.
  size_t read(std::string& window, uint64_t offset) const {
    ssize_t got;
    do got = ::pread(fd_, window.data(), window.size(), static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  int fd_ = -1;
};

constexpr size_t kWindow = 64 * 1024;
constexpr uint32_t kLongestCharacter = 4;

}  // namespace

bool findInvalidByte(Session& session, const std::string& path, uint32_t encoding, Position& at, bool withinLine) {
  const FileAgain file(session, path);
  if (!file.opened()) return false;
  const Transcoder decoder(session.ext->nls, encoding, QM_ENC_QMCHAR);
  std::string window(kWindow + kLongestCharacter, '\0');
  for (;;) {
    const size_t got = file.read(window, at.byte);
    if (got == 0) return false;
    // A window that is not the file's last is decoded only where a whole
    // character fits; the next one starts with the rest.
    const bool last = got < window.size();
    size_t offset = 0;
    while (offset < got && (last || offset + kLongestCharacter <= got)) {
      int64_t c = -1;
      uint32_t length = 1;
      if (encoding == QM_ENC_QMCHAR) {
        // The library's own characters need no decoder: a unit is one.
        QMChar unit = 0;
        if (offset + sizeof unit <= got) std::memcpy(&unit, window.data() + offset, sizeof unit);
        c = offset + sizeof unit <= got ? int64_t{unit} : -1;
        length = sizeof unit + 1;
      }
      for (; length <= kLongestCharacter && offset + length <= got && c < 0; ++length)
        c = decoder.character(window.data() + offset, length);
      if (c < 0 || !isCharacter(static_cast<QMChar>(c))) return true;
      if (withinLine && c == '\n') return false;
      at.line += c == '\n';
      at.byte += length - 1;
      offset += length - 1;
    }
    if (last) return false;
  }
}

bool lineStart(Session& session, const std::string& path, uint32_t encoding, uint64_t line, Position& at) {
  at = {};
  const FileAgain file(session, path);
  if (!file.opened()) return false;
  if (line <= 1) return true;
  const QMChar lf = '\n';
  char end[2 * kLongestCharacter];
  uint32_t unit = 0;
  QMTranscoder* encoder = session.ext->nls->CreateTranscoder(session.ext->nls, QM_ENC_QMCHAR, encoding, 0, 0);
  if (encoder == nullptr) return false;
  const QMStatus encoded = encoder->Transcode(encoder, &lf, sizeof lf, end, sizeof end, &unit, 0);
  encoder->nls->DestroyTranscoder(encoder);
  if (encoded != QM_OK || unit == 0 || unit > kLongestCharacter) return false;
  std::string window(kWindow, '\0');
  // Line ends stand at whole units from the start of the file, mark included.
  for (uint64_t offset = 0;;) {
    const size_t got = file.read(window, offset);
    if (got < unit) return false;
    const size_t whole = got - got % unit;
    for (size_t i = 0; i < whole; i += unit) {
      if (std::memcmp(window.data() + i, end, unit) != 0) continue;
      if (++at.line == line) {
        at.byte = offset + i + unit;
        return true;
      }
    }
    offset += whole;
  }
}

}  // namespace qmhost_tool
