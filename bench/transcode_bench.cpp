// The reference host's Unicode transcoders on the generated corpus: first
// checked against iconv(3) piece by piece (status, count and bytes), then
// timed against iconv's direct form (one call a piece): the UTF-8 and the
// UTF-16LE file decoded into QMChar text whole, and a part of it encoded
// back into each.
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kPiece = 1 << 20;

// Calls use with each piece of a file of about kPiece bytes that ends after
// a line end (of units of unitBytes, little-endian when little), past
// `skip` leading bytes; false when the file cannot be read.
bool forEachPiece(const std::string& path, size_t skip, unsigned unitBytes, bool little,
                  const std::function<void(const unsigned char*, size_t)>& use) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Bytes buffer(2 * kPiece);
  size_t held = 0;
  bool ok = lseek(fd, static_cast<off_t>(skip), SEEK_SET) >= 0;
  for (;;) {
    const ssize_t got = ok ? read(fd, buffer.data() + held, buffer.size() - held) : -1;
    if (got < 0) ok = false;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    if (held < kPiece) continue;
    size_t cut = held - held % unitBytes;
    for (; cut >= unitBytes; cut -= unitBytes) {
      const unsigned char* unit = buffer.data() + cut - unitBytes;
      if (unit[little ? 0 : unitBytes - 1] == '\n' && (unitBytes == 1 || unit[little ? 1 : 0] == 0)) break;
    }
    if (cut < unitBytes) cut = held - held % unitBytes;
    use(buffer.data(), cut);
    std::memmove(buffer.data(), buffer.data() + cut, held - cut);
    held -= cut;
  }
  if (ok && held != 0) use(buffer.data(), held);
  close(fd);
  return ok;
}

struct Outcome {
  QMStatus status;
  size_t written;
};

Outcome viaHost(QMTranscoder* transcoder, const unsigned char* source, size_t length, Bytes& target) {
  uint32_t written = 0;
  const QMStatus status = transcoder->Transcode(transcoder, source, static_cast<int32_t>(length), target.data(),
                                                static_cast<uint32_t>(target.size()), &written, 0);
  return {status, written};
}

// iconv as a transcoder converts: reset, all of the source, flush.
Outcome viaIconv(iconv_t cd, const unsigned char* source, size_t length, Bytes& target) {
  char* in = const_cast<char*>(reinterpret_cast<const char*>(source));
  char* out = reinterpret_cast<char*>(target.data());
  size_t inLeft = length, outLeft = target.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  QMStatus status = QM_OK;
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
    status = errno == E2BIG ? QM_E_TRUNCATED : QM_E_BADPARM;
  return {status, target.size() - outLeft};
}

struct FormFile {
  const char* name;
  uint32_t encoding;
  std::string path;
  size_t mark;  // bytes of the byte-order mark at its start
  unsigned unitBytes;
  bool little;
};

}  // namespace

QMBENCH_CASE(corpus) {
  const qmbench::TextCorpus* corpus = qmbench::textCorpus();
  if (corpus == nullptr) {
    runner.note("the corpus could not be made");
    return;
  }
  runner.note("corpus: " + std::to_string(corpus->utf8Bytes >> 20) + " MiB of UTF-8, " +
              std::to_string(corpus->lines) + " lines; " + std::to_string(corpus->crlfBytes >> 20) +
              " MiB of CR LF lines");
  qmhost::Host host;
  QMNls* nls = host.nls();
  const FormFile files[] = {{"UTF-8", QM_ENC_UTF8, corpus->utf8, 0, 1, true},
                            {"UTF-16LE", QM_ENC_UTF16LE, corpus->utf16le, 2, 2, true},
                            {"UTF-16BE", QM_ENC_UTF16BE, corpus->utf16be, 2, 2, false}};
  Bytes chars(4 * 2 * kPiece), oursOut(4 * 2 * kPiece), theirsOut(4 * 2 * kPiece);
  for (const FormFile& file : files) {
    QMTranscoder* decoder = nls->CreateDecoder(nls, file.encoding, 0, 0);
    QMTranscoder* encoder = nls->CreateEncoder(nls, file.encoding, 0, 0);
    iconv_t toChars = iconv_open("UTF-32LE", file.name);
    iconv_t toForm = iconv_open(file.name, "UTF-32LE");
    uint64_t pieces = 0, differences = 0, bytes = 0;
    const bool read = forEachPiece(file.path, file.mark, file.unitBytes, file.little,
                                   [&](const unsigned char* piece, size_t length) {
      ++pieces;
      bytes += length;
      const Outcome ours = viaHost(decoder, piece, length, chars);
      const Outcome theirs = viaIconv(toChars, piece, length, theirsOut);
      bool same = ours.status == theirs.status && ours.written == theirs.written &&
                  std::memcmp(chars.data(), theirsOut.data(), ours.written) == 0;
      const Outcome back = viaHost(encoder, chars.data(), ours.written, oursOut);
      const Outcome iconvBack = viaIconv(toForm, chars.data(), ours.written, theirsOut);
      same = same && back.status == iconvBack.status && back.written == iconvBack.written &&
             std::memcmp(oursOut.data(), theirsOut.data(), back.written) == 0 && back.written == length &&
             std::memcmp(oursOut.data(), piece, length) == 0;
      differences += same ? 0 : 1;
    });
    runner.note(std::string(file.name) + " file: " + (read ? "" : "NOT READ WHOLE; ") + std::to_string(pieces) +
                " pieces, " + std::to_string(bytes >> 20) + " MiB: " +
                (differences == 0 ? "the host's transcoders agree with iconv both ways"
                                  : std::to_string(differences) + " pieces DIFFER from iconv"));

    // Decoding the whole file, and encoding back the first pieces of it.
    iconv_t direct = iconv_open("WCHAR_T", file.name);
    iconv_t directBack = iconv_open(file.name, "WCHAR_T");
    int failures = 0;
    auto decodeAll = [&](bool ours) {
      forEachPiece(file.path, file.mark, file.unitBytes, file.little, [&](const unsigned char* piece, size_t length) {
        const Outcome outcome = ours ? viaHost(decoder, piece, length, chars) : viaIconv(direct, piece, length, chars);
        failures += outcome.status != QM_OK;
      });
    };
    const int rounds = runner.rounds();
    runner.setRounds(3);
    runner.compare(std::string("Transcode ") + file.name + " -> QMChar, the whole file vs iconv", 1,
                   [&] { decodeAll(true); }, [&] { decodeAll(false); });
    runner.setRounds(rounds);
    Bytes part;
    forEachPiece(file.path, file.mark, file.unitBytes, file.little, [&](const unsigned char* piece, size_t length) {
      if (part.empty()) part.assign(piece, piece + length);
    });
    const Outcome decoded = viaHost(decoder, part.data(), part.size(), chars);
    runner.compare(std::string("Transcode QMChar -> ") + file.name + ", " + std::to_string(decoded.written >> 20) +
                       " MiB of it vs iconv",
                   1, [&] { failures += viaHost(encoder, chars.data(), decoded.written, oursOut).status != QM_OK; },
                   [&] { failures += viaIconv(directBack, chars.data(), decoded.written, theirsOut).status != QM_OK; });
    if (failures != 0) runner.note("failed conversions: " + std::to_string(failures));
    iconv_close(direct);
    iconv_close(directBack);
    iconv_close(toChars);
    iconv_close(toForm);
    nls->DestroyTranscoder(decoder);
    nls->DestroyTranscoder(encoder);
  }
}
