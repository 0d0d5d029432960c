// Fuzzes the record readers with arbitrary file bytes, record lengths and
// request sizes, each reader with and without conversion into QMChar.  The
// file is held in memory behind the file's system slots.  Every run must
// end (at the end of the file or at a failed conversion) without an
// overrun; without conversion the pieces delivered must be the file's bytes
// exactly: the readers drop a mark wherever a read begins with one, and a
// record that ends drops its LF or CR LF.
//
// Input: byte 0 the reader (format and buffering), byte 1 the file encoding
// (UTF-8, UTF-16LE, UTF-16BE, QMChar) and bit 7 the conversion, bytes 2-3
// the record length (1 to 300), byte 4 the request of stream and binary
// reads (1 to the record length); the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_extension.h"
#include "qmioe/file.h"

namespace {

using fuzzing::check;
using fuzzing::fail;

fuzzing::FuzzedExtension* world = nullptr;

// The file: bytes in memory and the current offset.
struct Memory {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  uint64_t offset = 0;
};
Memory memory;
IoeOsFile memoryFile{};

QMStatus memoryOpen(IoeFile* file) {
  file->osFile = &memoryFile;
  return QM_OK;
}
QMStatus memoryClose(IoeFile* file) {
  file->osFile = nullptr;
  return QM_OK;
}
QMStatus memoryRead(IoeFile*, void* buffer, uint32_t length, uint32_t* bytesRead, const uint64_t* position) {
  uint64_t from = position != nullptr ? *position : memory.offset;
  uint64_t left = from < memory.size ? memory.size - from : 0;
  uint32_t count = left < length ? static_cast<uint32_t>(left) : length;
  if (count != 0) std::memcpy(buffer, memory.bytes + from, count);
  if (position == nullptr) memory.offset += count;
  *bytesRead = count;
  return count == 0 && length > 0 ? IOE_E_EOF : QM_OK;
}
QMStatus memoryPoint(IoeFile*, uint64_t* position, uint32_t whence) {
  check(whence == IOE_POINT_CURRENT, "readers only step back");
  memory.offset += *position;
  check(memory.offset <= memory.size, "a step back stays inside the file");
  *position = memory.offset;
  return QM_OK;
}
QMStatus memoryNote(IoeFile*, uint64_t* position) {
  *position = memory.offset;
  return QM_OK;
}

struct Mark {
  uint32_t encoding;
  uint8_t bytes[4];
  uint32_t length;
};
constexpr Mark kEncodings[] = {
    {QM_ENC_UTF8, {0xEF, 0xBB, 0xBF, 0}, 3},
    {QM_ENC_UTF16LE, {0xFF, 0xFE, 0, 0}, 2},
    {QM_ENC_UTF16BE, {0xFE, 0xFF, 0, 0}, 2},
    {QM_ENC_QMCHAR, {0xFF, 0xFE, 0, 0}, 4},
};

struct Reader {
  uint32_t format, buffered;
};
constexpr Reader kReaders[] = {
    {IOE_RECFM_VARIABLE, 1}, {IOE_RECFM_VARIABLE, 0}, {IOE_RECFM_STREAM, 1},
    {IOE_RECFM_STREAM, 0},   {IOE_RECFM_BINARY, 1},   {IOE_RECFM_BINARY, 0},
};

bool matches(const std::string& file, size_t at, const uint8_t* sequence, uint32_t length) {
  return length != 0 && at + length <= file.size() && std::memcmp(file.data() + at, sequence, length) == 0;
}

// Walks the file along the pieces read: each must be the bytes at the
// cursor, after a mark the read stepped over.
class Model {
 public:
  Model(const std::string& file, const IoeFile& f) : file_(file), f_(f) {}

  // visible: the bytes the read had before it when it looked for a mark.
  void piece(const std::string& bytes, QMStatus status, uint64_t visible) {
    skipMark(visible);
    check(file_.compare(cursor_, bytes.size(), bytes) == 0 && cursor_ + bytes.size() <= file_.size(),
          "a piece is the file's bytes");
    cursor_ += bytes.size();
    line_ += bytes.size();
    if (f_.recordFormat == IOE_RECFM_BINARY || f_.recordFormat == IOE_RECFM_STREAM) return;
    if (status != QM_OK) return;
    const IoeCCSlot& lf = f_.inboundCC[0];
    const IoeCCSlot& cr = f_.inboundCC[2];
    const size_t line = line_;
    line_ = 0;
    if (matches(file_, cursor_, lf.bytes, lf.length)) {
      // A CR right before the LF belongs to the line end, also across pieces.
      check(lf.length != 1 || line == 0 || file_[cursor_ - 1] != '\r', "CR LF is one line end");
      cursor_ += lf.length;
    } else if (matches(file_, cursor_, cr.bytes, cr.length) &&
               matches(file_, cursor_ + cr.length, lf.bytes, lf.length)) {
      cursor_ += cr.length + lf.length;
    } else {
      check(cursor_ == file_.size() && f_.buffered != 0, "a record ends at a line end or the file's end");
    }
  }
  void end(uint64_t visible) {
    skipMark(visible);
    check(cursor_ == file_.size(), "the end of the file comes after all its bytes");
  }

 private:
  void skipMark(uint64_t visible) {
    if (f_.recordFormat == IOE_RECFM_BINARY) return;
    if (visible >= f_.bomLength && matches(file_, cursor_, f_.bom, f_.bomLength))
      cursor_ += f_.bomLength;
  }
  const std::string& file_;
  const IoeFile& f_;
  size_t cursor_ = 0;
  size_t line_ = 0;  // bytes of the record delivered so far
};

void run(const Reader& reader, const Mark& encoding, bool converted, uint32_t recordLength, uint32_t ask,
         const std::string& contents) {
  IoeExtension* extension = world->extension;
  IoeFile* file = static_cast<IoeFile*>(std::calloc(1, sizeof(IoeFile)));
  file->extension = extension;
  file->pool = file->pathPool = extension->pool;
  file->nls = extension->nls;
  file->access = IOE_ACCESS_INPUT;
  file->buffered = reader.buffered;
  file->recordLength = recordLength;
  file->recordFormat = reader.format;
  if (reader.format != IOE_RECFM_BINARY) {
    file->fileEncoding = encoding.encoding;
    file->dataEncoding = converted ? QM_ENC_QMCHAR : encoding.encoding;
    std::memcpy(file->bom, encoding.bytes, sizeof file->bom);
    file->bomLength = encoding.length;
  }
  check(bkioevec(file) == QM_OK, "selection");
  file->ioVec.osOpen = memoryOpen;
  file->ioVec.osClose = memoryClose;
  file->ioVec.osRead = memoryRead;
  file->ioVec.osPoint = memoryPoint;
  file->ioVec.osNote = memoryNote;
  memory = {reinterpret_cast<const uint8_t*>(contents.data()), contents.size(), 0};
  check(file->ioVec.recOpen(file) == QM_OK, "record-layer open");
  QMNls* nls = file->nls;
  if (converted && file->fileEncoding != file->dataEncoding) {
    file->inTranscoder = nls->CreateTranscoder(nls, file->fileEncoding, file->dataEncoding, 0, 0);
    check(file->inTranscoder != nullptr, "transcoder");
    // As the open sizes it: the widest character of the caller's encoding
    // for each byte of a record, and the line end.
    file->xlateBufferSize = 4 * recordLength + file->ccMaxLength;
    file->xlateBuffer = static_cast<uint8_t*>(std::malloc(file->xlateBufferSize));
  }
  const bool exact = file->inTranscoder == nullptr;
  const bool variable = reader.format == IOE_RECFM_VARIABLE;
  Model model(contents, *file);
  // Every call consumes something or ends the file, so this many are enough.
  const size_t calls = 2 * contents.size() + 4;
  bool ended = false;
  for (size_t i = 0; i < calls && !ended; ++i) {
    // What the read will hold when it looks for a mark: a buffered reader
    // refills while it holds less than it wants, a direct one reads what it
    // wants and never less than a whole mark.
    const uint64_t unread = memory.size - memory.offset;
    const uint64_t want = variable ? recordLength + file->ccMaxLength : ask;
    uint64_t visible = 0;
    if (reader.buffered != 0)
      visible = file->bufRemaining < want && file->eofSeen == 0 ? file->bufRemaining + unread : file->bufRemaining;
    else
      visible = std::min(unread, std::max<uint64_t>(want, file->bomLength));
    void* data = nullptr;
    uint32_t length = ask;
    QMStatus status = file->read(file, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) {
      check(length == 0, "the end delivers nothing");
      if (exact) model.end(visible);
      ended = true;
    } else if (!ioe_status_ok(status)) {
      check(!exact, "only a conversion fails");
      check(length == 0, "a failure delivers nothing");
      ended = true;
    } else {
      check(length == 0 || data != nullptr, "data with a length");
      check(length <= (exact ? file->bufferSize : file->xlateBufferSize), "a piece fits its buffer");
      // Touch every byte delivered, so that an overrun shows.
      std::string bytes(static_cast<const char*>(data == nullptr ? "" : data), length);
      if (exact) model.piece(bytes, status, visible);
    }
  }
  check(ended, "the reads end");
  check(file->ioVec.recClose(file) == QM_OK, "record-layer close");
  if (file->inTranscoder != nullptr) nls->DestroyTranscoder(file->inTranscoder);
  std::free(file->xlateBuffer);
  std::free(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new fuzzing::FuzzedExtension;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const Reader& reader = kReaders[data[0] % std::size(kReaders)];
  const Mark& encoding = kEncodings[(data[1] & 0x7F) % std::size(kEncodings)];
  const bool converted = (data[1] & 0x80) != 0;
  const uint32_t recordLength = 1 + (uint32_t{data[2]} << 8 | data[3]) % 300;
  const uint32_t ask = 1 + data[4] % recordLength;
  const std::string contents(reinterpret_cast<const char*>(data + 5), size - 5);
  const fuzzing::CensusGuard census(world->host);
  run(reader, encoding, converted, recordLength, ask, contents);
  census.finish();
  return 0;
}
