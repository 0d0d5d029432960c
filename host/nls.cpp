// The national-language service: the host's encoding numbers, their
// character sets, and transcoders: the host's own loops between QMChar text
// (UTF-32LE) and ISO-8859-1 or the Unicode forms (direct.h), iconv(3) for
// the others, one iconv_t each.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "state.h"

namespace qmhost::detail {
namespace {

// Maps encoding numbers to entries of a fixed character set table, and converts or measures text
// between two of them. A number goes through charsetOf and findCharset to a pointer into
// kCharsets, which later steps compare and read. createTranscoder chooses a direct loop or an
// iconv_t once, and Transcode follows that choice, holding the transcoder's mutex for iconv.
// MeasureText opens and closes a converter of its own on each call. initNls must run before a
// handle is used, as it sets the back pointer nlsState reads.
struct Charset {
  const char* name;       // the name the host reports and accepts
  const char* iconvName;  // the name iconv_open takes
  int8_t maxBytes;        // most bytes one character takes
  int8_t unitBytes;       // bytes of one code unit (the width of a NUL)
  UnitForm form = UnitForm::None;
};

constexpr Charset kCharsets[] = {
    {"UTF-8", "UTF-8", 4, 1, UnitForm::Utf8},
    {"UTF-16BE", "UTF-16BE", 4, 2, UnitForm::Utf16be},
    {"UTF-16LE", "UTF-16LE", 4, 2, UnitForm::Utf16le},
    {"UTF-32BE", "UTF-32BE", 4, 4, UnitForm::Utf32be},
    {"UTF-32LE", "UTF-32LE", 4, 4, UnitForm::Utf32le},
    {"ISO-8859-1", "ISO-8859-1", 1, 1, UnitForm::Latin1},
    {"ISO-8859-15", "ISO-8859-15", 1, 1},
    {"WINDOWS-1252", "CP1252", 1, 1},
    {"IBM1047", "IBM1047", 1, 1},
    {"US-ASCII", "ASCII", 1, 1},
};

struct EncodingNumber {
  uint32_t number;
  const char* charset;
};

constexpr uint32_t kOsEncoding = QM_ENC_OS;
constexpr EncodingNumber kEncodings[] = {
    {QM_ENC_UTF8, "UTF-8"},       {21, "ISO-8859-15"},          {22, "WINDOWS-1252"},
    {23, "IBM1047"},              {QM_ENC_UTF16BE, "UTF-16BE"}, {QM_ENC_UTF16LE, "UTF-16LE"},
    {QM_ENC_UTF32BE, "UTF-32BE"}, {QM_ENC_QMCHAR, "UTF-32LE"}, {3, "US-ASCII"},
};

// Matches either name without regard to case. The sizes are compared first because a string_view
// need not end in a NUL: "cp1252" fails against "WINDOWS-1252" on length, then matches "CP1252".
const Charset* findCharset(std::string_view name) {
  for (const Charset& charset : kCharsets)
    for (const char* candidate : {charset.name, charset.iconvName})
      if (name.size() == std::strlen(candidate) && strncasecmp(name.data(), candidate, name.size()) == 0)
        return &charset;
  if (name.size() == 8 && strncasecmp(name.data(), "IBM-1047", 8) == 0) return findCharset("IBM1047");
  return nullptr;
}

// The character set of an encoding number, or null when the host has none.
const Charset* charsetOf(State& state, uint32_t encoding) {
  if (encoding == kOsEncoding) {
    // The name is read under the lock, but the result points into the constant table and stays
    // valid after it.
    std::lock_guard guard(state.mutex);
    return findCharset(state.osCharset);
  }
  for (const EncodingNumber& entry : kEncodings)
    if (entry.number == encoding) return findCharset(entry.charset);
  return nullptr;
}

State& nlsState(QMNls* nls) { return *reinterpret_cast<NlsObject*>(nls)->state; }
TranscoderObject& transcoderOf(QMTranscoder* transcoder) { return *reinterpret_cast<TranscoderObject*>(transcoder); }

// The byte length of NUL-terminated text made of units of the given width.
size_t terminatedLength(const void* text, uint32_t unit) {
  const unsigned char* bytes = static_cast<const unsigned char*>(text);
  size_t length = 0;
  // Steps by whole units, so zero bytes that straddle two units do not end the text: in UTF-16LE,
  // 41 00 00 01 00 00 has length 4. The text must hold a whole zero unit, as nothing else stops
  // the loop.
  for (;; length += unit) {
    bool zero = true;
    for (uint32_t i = 0; i < unit; ++i) zero = zero && bytes[length + i] == 0;
    if (zero) return length;
  }
}

// Running out of room is told apart from bad input, which covers both an invalid sequence and one
// cut off at the end.
QMStatus statusOfErrno(int error) { return error == E2BIG ? QM_E_TRUNCATED : QM_E_BADPARM; }

// Whether iconv converts between two character sets in one call with no
// shift state to reset or flush: single-byte sets and iconv's own wide form.
bool statelessPair(const Charset& source, const Charset& target) {
  auto stateless = [](const Charset& charset) { return charset.maxBytes == 1 || charset.form == UnitForm::Utf32le; };
  return stateless(source) && stateless(target);
}

// With QMChar text on one side, iconv is asked for its wide form (WCHAR_T,
// UTF-32LE on this host), which it converts in one step.  Asked for
// "UTF-32LE" it takes two (through its wide form), and a character the
// first step refuses fails the call as invalid even where no room is left
// for it, where one step says the target is full.  The two-step answer is
// this host's: after a full target, the next character decides.
bool nextIsInvalid(const TranscoderObject& transcoder, const char* in, size_t inLeft) {
  if (transcoder.wideSource) {
    if (inLeft < 4) return false;
    uint32_t c;
    std::memcpy(&c, in, sizeof c);
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
  }
  // A single-byte source: its next byte alone.
  char* byte = const_cast<char*>(in);
  size_t byteLeft = 1;
  uint32_t scratch;
  char* out = reinterpret_cast<char*>(&scratch);
  size_t outLeft = sizeof scratch;
  const bool invalid = iconv(transcoder.cd, &byte, &byteLeft, &out, &outLeft) == static_cast<size_t>(-1);
  iconv(transcoder.cd, nullptr, nullptr, nullptr, nullptr);
  return invalid;
}

// Converts all of [source, source + length) with the transcoder's cd into
// at most capacity bytes; *written gets the bytes produced.  A stateful
// pair is reset first and flushed after.
QMStatus convert(TranscoderObject& transcoder, const void* source, size_t length, void* target, size_t capacity,
                 size_t* written) {
  static char empty = 0;
  iconv_t cd = transcoder.cd;
  char* in = length != 0 ? const_cast<char*>(static_cast<const char*>(source)) : &empty;
  char* out = capacity != 0 ? static_cast<char*>(target) : &empty;
  size_t inLeft = length;
  size_t outLeft = capacity;
  if (!transcoder.stateless) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  QMStatus status = QM_OK;
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    status = statusOfErrno(errno);
    if (status == QM_E_TRUNCATED && (transcoder.wideSource || transcoder.wideTarget) && nextIsInvalid(transcoder, in, inLeft))
      status = QM_E_BADPARM;
  } else if (!transcoder.stateless && iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
    status = statusOfErrno(errno);
  }
  *written = capacity - outLeft;
  return status;
}

// bytes -1: the source ends at its first NUL unit (not converted).
QMStatus transcoderTranscode(QMTranscoder* handle, const void* source, int32_t bytes, void* target,
                             uint32_t capacity, uint32_t* bytesOut, uint32_t) {
  TranscoderObject& transcoder = transcoderOf(handle);
  State& state = *transcoder.state;
  if (bytesOut != nullptr) *bytesOut = 0;
  if (!usable(state, transcoder.destroyed)) return QM_E_BADPARM;
  if (state.countAndCheck(Event::Transcode, {})) return QM_E_NOMEM;
  if (bytes < -1 || (source == nullptr && bytes != 0) || (target == nullptr && capacity != 0)) return QM_E_BADPARM;
  size_t length = bytes == -1 ? terminatedLength(source, transcoder.sourceUnit) : static_cast<size_t>(bytes);
  size_t written = 0;
  QMStatus status;
  if (transcoder.direct != nullptr) {
    status = transcoder.direct(source, length, target, capacity, &written);
  } else {
    std::lock_guard guard(transcoder.mutex);
    status = convert(transcoder, source, length, target, capacity, &written);
  }
  if (bytesOut != nullptr) *bytesOut = static_cast<uint32_t>(written);
  return status;
}

// The character sets of two encodings; false when either is unknown.
bool charsetsOf(State& state, uint32_t from, uint32_t to, const Charset** source, const Charset** target) {
  *source = charsetOf(state, from);
  *target = charsetOf(state, to);
  return *source != nullptr && *target != nullptr;
}

iconv_t openConverter(const Charset& source, const Charset& target) {
  // iconv_open takes the target first, the reverse of the order used here.
  return iconv_open(target.iconvName, source.iconvName);
}

// iconv's name of a transcoder's side: its wide form for QMChar text.
const char* transcoderSideName(const Charset& charset) {
  return charset.form == UnitForm::Utf32le ? "WCHAR_T" : charset.iconvName;
}

// The bytes text takes in another encoding (bytes -1: NUL-terminated).
QMStatus nlsMeasureText(QMNls* nls, uint32_t fromEncoding, const void* text, uint32_t bytes, uint32_t toEncoding,
                        uint32_t* bytesOut) {
  State& state = nlsState(nls);
  if (bytesOut == nullptr) return QM_E_BADPARM;
  *bytesOut = 0;
  const Charset* source = nullptr;
  const Charset* target = nullptr;
  if (!charsetsOf(state, fromEncoding, toEncoding, &source, &target)) return QM_E_BADPARM;
  iconv_t cd = openConverter(*source, *target);
  if (cd == noConverter()) return QM_E_BADPARM;
  if (text == nullptr && bytes != 0) {
    iconv_close(cd);
    return QM_E_BADPARM;
  }
  // bytes is unsigned here, so -1 arrives as 0xFFFFFFFF.
  size_t length = bytes == 0xFFFFFFFFu ? terminatedLength(text, source->unitBytes) : bytes;
  static char empty = 0;
  char* in = length != 0 ? const_cast<char*>(static_cast<const char*>(text)) : &empty;
  size_t inLeft = length;
  uint64_t total = 0;
  QMStatus status = QM_OK;
  // Converts into scratch again and again and adds up the sizes; E2BIG only means scratch is full,
  // and in and inLeft already stand at the rest. 5000 ASCII bytes from UTF-8 to UTF-16LE take
  // three rounds, 4096 + 4096 + 1808 = 10000, then one flushing round.
  for (bool flushing = false;;) {
    char scratch[4096];
    char* out = scratch;
    size_t outLeft = sizeof scratch;
    size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft) : iconv(cd, &in, &inLeft, &out, &outLeft);
    // Saved at once, before another call can change errno; it is looked at only when rc reports
    // failure.
    int error = errno;
    total += sizeof scratch - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
    } else if (error != E2BIG) {
      status = QM_E_BADPARM;
      break;
    }
  }
  iconv_close(cd);
  // A total that does not fit 32 bits is refused and *bytesOut stays 0, as on other failures.
  if (status == QM_OK && total > 0xFFFFFFFFu) status = QM_E_TRUNCATED;
  if (status == QM_OK) *bytesOut = static_cast<uint32_t>(total);
  return status;
}

// True unless both encodings are known and name the same character set.
// Encoding 0 (a default the service cannot see) always answers true.
uint8_t nlsNeedsTranscoding(QMNls* nls, uint32_t encoding1, uint32_t encoding2) {
  State& state = nlsState(nls);
  if (encoding1 == 0 || encoding2 == 0) return 1;
  const Charset* first = charsetOf(state, encoding1);
  const Charset* second = charsetOf(state, encoding2);
  // Equal addresses mean the same character set, so kOsEncoding with osCharset "UTF-8" against
  // QM_ENC_UTF8 gives 0.
  return first == nullptr || second == nullptr || first != second ? 1 : 0;
}

QMStatus nlsGetEncodingInfo(QMNls* nls, uint32_t encoding, QMEncodingInfo* info) {
  const Charset* charset = charsetOf(nlsState(nls), encoding);
  if (charset == nullptr || info == nullptr) return QM_E_BADPARM;
  std::memset(info, 0, sizeof *info);
  // Echoes the number asked for, so kOsEncoding is not replaced by the number of its character
  // set.
  info->encoding = static_cast<int32_t>(encoding);
  info->maxBytesPerChar = charset->maxBytes;
  // The smallest character is one code unit: 1 for UTF-8, 2 for UTF-16BE.
  info->minBytesPerChar = charset->unitBytes;
  return QM_OK;
}

QMTranscoder* nlsCreateTranscoder(QMNls* nls, uint32_t from, uint32_t to, uint32_t, uint32_t flags) {
  return createTranscoder(nlsState(nls), from, to, flags, false);
}

QMTranscoder* nlsCreateDecoder(QMNls* nls, uint32_t encoding, uint32_t, uint32_t) {
  return createTranscoder(nlsState(nls), encoding, QM_ENC_QMCHAR, 0, false);
}

QMTranscoder* nlsCreateEncoder(QMNls* nls, uint32_t encoding, uint32_t, uint32_t) {
  return createTranscoder(nlsState(nls), QM_ENC_QMCHAR, encoding, 0, false);
}

// The converter is closed once the record is retired and the lock given
// back: iconv_close frees, which other threads' Creates need not wait for.
QMStatus nlsDestroyTranscoder(QMTranscoder* handle) {
  TranscoderObject& transcoder = transcoderOf(handle);
  State& state = *transcoder.state;
  iconv_t cd = noConverter();
  {
    std::lock_guard guard(state.transcoders.lock);
    uint64_t notCounted = 1;
    if (!markDestroyed(state, transcoder.destroyed, transcoder.internal ? notCounted : state.transcoders.live))
      return QM_E_BADPARM;
    {
      std::lock_guard conversion(transcoder.mutex);
      std::swap(cd, transcoder.cd);
    }
    state.transcoders.arena.retire(&transcoder);
  }
  if (cd != noConverter()) iconv_close(cd);
  return QM_OK;
}

}  // namespace

bool knownCharset(std::string_view charset) { return findCharset(charset) != nullptr; }

QMTranscoder* createTranscoder(State& state, uint32_t from, uint32_t to, uint32_t flags, bool internal) {
  if (!internal && state.countAndCheck(Event::CreateTranscoder, {})) return nullptr;
  const Charset* source = nullptr;
  const Charset* target = nullptr;
  if (!charsetsOf(state, from, to, &source, &target)) return nullptr;
  DirectConvert direct = directConverter(source->form, target->form);
  iconv_t cd = direct != nullptr ? noConverter()
                                  : iconv_open(transcoderSideName(*target), transcoderSideName(*source));
  if (direct == nullptr && cd == noConverter()) return nullptr;
  std::lock_guard guard(state.transcoders.lock);
  TranscoderObject* transcoder = state.transcoders.arena.make();
  if (transcoder == nullptr) {
    if (cd != noConverter()) iconv_close(cd);
    return nullptr;
  }
  transcoder->abi.nls = &state.nls.abi;
  transcoder->abi.Transcode = transcoderTranscode;
  transcoder->state = &state;
  transcoder->from = from;
  transcoder->to = to;
  transcoder->sourceUnit = static_cast<uint32_t>(source->unitBytes);
  transcoder->flags = flags;
  transcoder->direct = direct;
  transcoder->cd = cd;
  transcoder->stateless = statelessPair(*source, *target);
  transcoder->wideSource = source->form == UnitForm::Utf32le;
  transcoder->wideTarget = target->form == UnitForm::Utf32le;
  transcoder->internal = internal;
  if (!internal) ++state.transcoders.live;
  return &transcoder->abi;
}

void initNls(State& state) {
  state.nls.state = &state;
  QMNls& nls = state.nls.abi;
  nls.MeasureText = nlsMeasureText;
  nls.NeedsTranscoding = nlsNeedsTranscoding;
  nls.GetEncodingInfo = nlsGetEncodingInfo;
  nls.CreateTranscoder = nlsCreateTranscoder;
  nls.CreateDecoder = nlsCreateDecoder;
  nls.CreateEncoder = nlsCreateEncoder;
  nls.DestroyTranscoder = nlsDestroyTranscoder;
}

}  // namespace qmhost::detail
