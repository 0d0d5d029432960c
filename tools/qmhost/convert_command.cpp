// qmhost convert: a text file re-encoded through the library's stream
// reader and writer, a piece at a time, so that a line of any length takes
// no more memory than one piece.  OUT is written under a unique name beside
// it and renamed over it only when everything went well.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "choices.h"
#include "command.h"
#include "text_files.h"
#include "utf8_text.h"

namespace qmhost_tool {

namespace {

// The bytes of IN read at a time: enough for OUT's writes, one a piece, to
// be 64 KiB or more between the UTF forms.
constexpr uint32_t kPiece = 128 * 1024;

// The position of text[index], text standing at start.
Position positionOf(const EncodedSize& encoded, Position start, const QMChar* text, size_t index) {
  const TextCounts counts = encoded.counts(text, index);
  start.line += counts.lineFeeds;
  start.byte += counts.bytes;
  return start;
}

// The first character of text that the encoding cannot hold (text.size()
// when there is none).
size_t firstUnwritable(Session& session, uint32_t encoding, const QMChar* text, size_t count) {
  const Transcoder encoder(session.ext->nls, QM_ENC_QMCHAR, encoding);
  size_t i = 0;
  while (i < count && encoder.converts(&text[i], sizeof(QMChar))) ++i;
  return i;
}

// OUT as it is written: a work file beside it, renamed over it when all is
// done, or (for standard output, a device or a pipe) OUT itself.  A work
// file that is not renamed is removed.
class Target {
 public:
  Target(Session& session, const std::string& out) : session_(session), out_(out) {}
  ~Target() {
    if (work_.empty()) return;
    const std::u32string name = fromArgument(work_);
    session_.ext->remove(session_.ext, units(name), count(name), 0);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Chooses what is written; the library's status of the unique name.
  QMStatus prepare() {
    std::string expanded;
    struct stat info {};
    if (out_ == "-" || !expandName(session_, out_, expanded)) return QM_OK;
    const bool exists = ::stat(expanded.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return QM_OK;
    // A link is written through: the file it names is replaced.
    char resolved[PATH_MAX];
    if (exists && ::realpath(expanded.c_str(), resolved) != nullptr) expanded = resolved;
    const std::u32string folder = fromArgument(folderOf(expanded));
    const std::u32string prefix = fromArgument(".qmhost-convert-");
    UniqueNameRequest request{};
    request.prefix = units(prefix);
    request.prefixLength = count(prefix);
    request.flags = UNIQUE_NAME_PREFIX;
    QMChar* path = nullptr;
    uint32_t length = 0;
    IoeExtension* ext = session_.ext;
    if (QMStatus status = ext->createName(ext, units(folder), count(folder), &request, &path, &length)) return status;
    work_ = std::string();
    for (uint32_t i = 0; i < length; ++i) work_ += static_cast<char>(path[i]);
    ext->createNameDestroy(ext, path);
    final_ = expanded;
    mode_ = exists ? info.st_mode & 07777 : 0;
    return QM_OK;
  }
  // What is opened for writing.
  std::string opened() const { return work_.empty() ? openedName(out_, true) : work_; }
  // Puts the work file in OUT's place, with OUT's permissions.
  QMStatus commit() {
    if (work_.empty()) return QM_OK;
    if (mode_ != 0) ::chmod(work_.c_str(), mode_);
    const std::u32string from = fromArgument(work_), to = fromArgument(final_);
    const QMStatus status = session_.ext->rename(session_.ext, units(from), count(from), units(to), count(to));
    if (status == QM_OK) work_.clear();
    return status;
  }

 private:
  Session& session_;
  std::string out_, work_, final_;
  mode_t mode_ = 0;
};

int runConvert(Session& session, const Arguments& args) {
  const std::string& from = args.operands[0];
  const std::string& to = args.operands[1];
  IoeOpenParams in{};
  in.access = IOE_ACCESS_INPUT;
  in.buffered = 1;
  in.recordFormat = IOE_RECFM_STREAM;
  in.recordLength = kPiece;
  in.dataEncoding = QM_ENC_QMCHAR;
  IoeOpenParams out = in;
  if (!textEncoding(session, args, "from", from, false, in.fileEncoding) ||
      !textEncoding(session, args, "to", to, true, out.fileEncoding))
    return kUsage;
  OpenFile input(session, openedName(from, false), in, "qmhost convert");
  if (input.get() == nullptr) return reportOpenFailure(session, "convert", from, input.status());
  Target target(session, to);
  if (QMStatus status = target.prepare())
    return reportFailure(session, "convert: a work file beside " + shownOperand(session, to), status);
  out.access = to == "-" ? standardOutputAccess() : IOE_ACCESS_OUTPUT;
  // Unbuffered: each piece goes out in one write of its converted bytes
  // rather than in blocks of 8192 bytes copied through the record buffer.
  out.buffered = 0;
  OpenFile output(session, target.opened(), out, "qmhost convert");
  if (output.get() == nullptr) return reportOpenFailure(session, "convert", to, output.status());
  IoeFile* source = input.get();
  IoeFile* sink = output.get();
  const std::string what = "convert " + shownOperand(session, from);
  Position at;
  // The mark the reader skipped, when IN starts with one.
  if (std::string expanded; from != "-" && source->bomLength != 0 && expandName(session, from, expanded)) {
    unsigned char start[4] = {};
    const int fd = ::open(expanded.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::read(fd, start, source->bomLength) == static_cast<ssize_t>(source->bomLength) &&
        std::equal(start, start + source->bomLength, source->bom))
      at.byte = source->bomLength;
    if (fd >= 0) ::close(fd);
  }
  const EncodedSize encoded(session, in.fileEncoding);
  auto put = [&](const QMChar* text, size_t count) {
    return sink->write(sink, text, static_cast<uint32_t>(count * sizeof(QMChar)), 0, nullptr);
  };
  std::vector<QMChar> folded;   // a piece with CR LF made LF
  bool carriageReturn = false;  // the piece before ended in CR
  Progress progress("convert", fileSize(session, from));
  for (;;) {
    void* data = nullptr;
    uint32_t length = kPiece;
    QMStatus status = source->read(source, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) break;
    if (status == QM_E_BADPARM) {
      const bool exact = findInvalidByte(session, from, in.fileEncoding, at);
      return reportProblem(what, "line " + std::to_string(at.line) + (exact ? ", byte " : ", in the bytes from ") +
                                     std::to_string(at.byte) + ": not valid " + encodingName(in.fileEncoding));
    }
    if (!ioe_status_ok(status)) return reportFailure(session, "read " + shownOperand(session, from), status);
    const auto* chars = static_cast<const QMChar*>(data);
    const size_t n = length / sizeof(QMChar);
    // Decoding gives characters only; UTF-32 read as it stands may hold others.
    if (const size_t i = source->inTranscoder != nullptr ? n : firstNonCharacter(chars, n); i != n) {
      const Position bad = positionOf(encoded, at, chars, i);
      return reportProblem(what, "line " + std::to_string(bad.line) + ", byte " + std::to_string(bad.byte) +
                                     ": not valid " + encodingName(in.fileEncoding));
    }
    // CR LF becomes LF, also when a piece ends between the two; a piece
    // without CR is written as it came.
    const TextCounts counts = encoded.counts(chars, n);
    status = QM_OK;
    if (carriageReturn && (n == 0 || chars[0] != '\n')) {
      const QMChar cr = '\r';
      status = put(&cr, 1);
    }
    carriageReturn = false;
    if (status == QM_OK && counts.carriageReturns == 0) {
      status = put(chars, n);
    } else if (status == QM_OK) {
      folded.clear();
      for (size_t i = 0; i < n; ++i) {
        if (chars[i] == '\r' && i + 1 == n) carriageReturn = true;
        if (chars[i] == '\r' && (i + 1 == n || chars[i + 1] == '\n')) continue;
        folded.push_back(chars[i]);
      }
      status = put(folded.data(), folded.size());
    }
    if (status == QM_E_BADPARM) {
      const size_t index = firstUnwritable(session, out.fileEncoding, chars, n);
      const Position bad = positionOf(encoded, at, chars, index);
      return reportProblem(what, "line " + std::to_string(bad.line) + ", byte " + std::to_string(bad.byte) +
                                     ": cannot be written in " + encodingName(out.fileEncoding));
    }
    if (status != QM_OK) return reportFailure(session, "write " + shownOperand(session, to), status);
    at.line += counts.lineFeeds;
    at.byte += counts.bytes;
    progress.update(at.byte);
  }
  if (carriageReturn) {
    const QMChar cr = '\r';
    if (QMStatus status = put(&cr, 1))
      return reportFailure(session, "write " + shownOperand(session, to), status);
  }
  if (QMStatus status = output.close()) return reportFailure(session, "close " + shownOperand(session, to), status);
  if (QMStatus status = target.commit())
    return reportFailure(session, "convert: renaming the work file over " + shownOperand(session, to), status);
  if (args.flag("verbose"))
    std::printf("converted %s to %s\n", shownOperand(session, from).c_str(), shownOperand(session, to).c_str());
  return kSuccess;
}

const char* kConvertDetails =
    "IN is read as text in the encoding --from and written to OUT in the encoding --to\n"
    "(with the mark of a UTF encoding), a piece at a time, so that lines of any length\n"
    "convert. CR LF line ends become LF; everything else stays as it is. OUT is\n"
    "written under a unique name in its folder and put in OUT's place only when all\n"
    "went well: a failed convert leaves OUT as it was, and names the line and byte\n"
    "(counted from 0) of IN where it stopped. '-' is standard input or output; a device\n"
    "or pipe as OUT is written directly. Nothing is printed on success; -v says what\n"
    "was converted.";

}  // namespace

std::vector<Command> convertCommands() {
  return {{"convert",
           "IN OUT",
           "re-encodes a text file",
           2,
           2,
           {choice("from", kTextEncodings, "the encoding of IN (default: the locale's)"),
            choice("to", kTextEncodings, "the encoding of OUT (default: the locale's)"), verbose()},
           runConvert,
           kConvertDetails}};
}

}  // namespace qmhost_tool
