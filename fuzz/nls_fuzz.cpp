// Fuzzes the reference host's own transcoders between QMChar text and
// UTF-8, UTF-16LE, UTF-16BE and UTF-32BE against iconv(3): on any bytes and
// into any capacity, both must give the same status and the same bytes.
//
// Input: byte 0 the form (bits 0-1) and the direction (bit 2: from QMChar
// text), bytes 1-2 the capacity (0 to 65535; the source's length times
// four and more when bit 3 of byte 0 is set); the rest is the source.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_extension.h"

namespace {

using fuzzing::check;

struct Form {
  uint32_t encoding;
  const char* iconvName;
};
constexpr Form kForms[] = {
    {QM_ENC_UTF8, "UTF-8"}, {QM_ENC_UTF16LE, "UTF-16LE"}, {QM_ENC_UTF16BE, "UTF-16BE"}, {QM_ENC_UTF32BE, "UTF-32BE"}};

// One transcoder and one iconv_t per form and direction, made once.
struct Pair {
  QMTranscoder* transcoder;
  iconv_t cd;
};

Pair pairOf(unsigned form, bool fromQMChar) {
  static qmhost::Host* host = new qmhost::Host();
  static Pair pairs[4][2] = {};
  Pair& pair = pairs[form][fromQMChar];
  if (pair.transcoder == nullptr) {
    QMNls* nls = host->nls();
    const Form& f = kForms[form];
    pair.transcoder = fromQMChar ? nls->CreateEncoder(nls, f.encoding, 0, 0) : nls->CreateDecoder(nls, f.encoding, 0, 0);
    pair.cd = fromQMChar ? iconv_open(f.iconvName, "UTF-32LE") : iconv_open("UTF-32LE", f.iconvName);
    check(pair.transcoder != nullptr && pair.cd != reinterpret_cast<iconv_t>(-1), "both converters are made");
  }
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned form = data[0] & 3;
  const bool fromQMChar = (data[0] & 4) != 0;
  const uint8_t* source = data + 3;
  const size_t length = size - 3;
  size_t capacity = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
  if ((data[0] & 8) != 0) capacity += 4 * length;
  const Pair pair = pairOf(form, fromQMChar);

  std::vector<unsigned char> ours(capacity + 1, 0xEE);
  uint32_t written = 0;
  const QMStatus status = pair.transcoder->Transcode(pair.transcoder, length != 0 ? source : nullptr,
                                                     static_cast<int32_t>(length), ours.data(),
                                                     static_cast<uint32_t>(capacity), &written, 0);
  check(written <= capacity && std::all_of(ours.begin() + written, ours.end(), [](unsigned char b) { return b == 0xEE; }),
        "nothing is written past the bytes reported");

  static char empty = 0;
  std::vector<unsigned char> theirs(capacity + 1);
  char* in = length != 0 ? const_cast<char*>(reinterpret_cast<const char*>(source)) : &empty;
  char* out = reinterpret_cast<char*>(theirs.data());
  size_t inLeft = length, outLeft = capacity;
  iconv(pair.cd, nullptr, nullptr, nullptr, nullptr);
  QMStatus expected = QM_OK;
  if (iconv(pair.cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
      iconv(pair.cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
    expected = errno == E2BIG ? QM_E_TRUNCATED : QM_E_BADPARM;
  check(status == expected, "the status is iconv's");
  check(written == capacity - outLeft, "the count is iconv's");
  check(std::memcmp(ours.data(), theirs.data(), written) == 0, "the bytes are iconv's");
  return 0;
}
