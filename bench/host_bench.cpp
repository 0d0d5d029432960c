// The reference host's own hot paths, which every call of the library pays
// for: a pool's Alloc + Free of a small block against malloc/free, making
// and destroying a pool and a lock (every open does both) against the least
// such an object needs (its memory and a mutex), each of Create and Destroy
// alone too, and the transcoders of a
// file name between encoding 62 and QMChar against a hand loop and against
// iconv(3), and of mixed-script text between UTF-8 or UTF-16LE and QMChar
// against iconv(3).
#include <iconv.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "qmhost/host.hpp"

namespace {

constexpr uint32_t kBlockSize = 24;
// A round makes fewer pools and locks than blocks: each is a Create and a
// Destroy, whose record the host keeps for a while (so a second Destroy is
// noticed) before a later one reuses it.
constexpr uint32_t kObjectsPerRound = 20000;
// At most what a pool or lock of the host holds (its record): the peer's
// allocation is as large.
constexpr size_t kRecordBytes = 64;

// The least a lock object needs: memory and an initialised mutex.
void mutexObject(volatile uintptr_t& sink) {
  auto* mutex = static_cast<pthread_mutex_t*>(std::malloc(kRecordBytes));
  sink = sink + reinterpret_cast<uintptr_t>(mutex);
  pthread_mutex_init(mutex, nullptr);
  pthread_mutex_destroy(mutex);
  std::free(mutex);
}
const std::string kPath = "/srv/data/projects/input/2024/report.txt";

// One iconv(3) conversion of the whole input, as a program would make it.
void iconvOnce(iconv_t cd, const void* source, size_t length, void* target, size_t capacity, int* failures) {
  char* in = const_cast<char*>(static_cast<const char*>(source));
  char* out = static_cast<char*>(target);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &length, &out, &capacity) == static_cast<size_t>(-1)) ++*failures;
}

}  // namespace

QMBENCH_CASE(host) {
  qmhost::Host host;
  const uint32_t noAttributes[3] = {};
  QMExtensionHost* extensionHost = host.extensionHost();
  QMPool* pool = extensionHost->CreatePool(extensionHost, noAttributes, 0, "bench");
  int failures = 0;
  // Work of ours and the peer's that the compiler must not drop.
  volatile uintptr_t sink = 0;

  runner.compare("Alloc + Free of " + std::to_string(kBlockSize) + " bytes vs malloc/free", 200000,
                 [&] {
                   void* block = pool->Alloc(pool, kBlockSize, 0);
                   sink = sink + reinterpret_cast<uintptr_t>(block);
                   if (pool->Free(pool, block) != QM_OK) ++failures;
                 },
                 [&] {
                   void* block = std::malloc(kBlockSize);
                   sink = sink + reinterpret_cast<uintptr_t>(block);
                   std::free(block);
                 });

  // A Free of a block picked at random among many live ones, and the Alloc
  // that replaces it: the cost should not grow with the live blocks.
  for (uint32_t live : {1000u, 1000000u}) {
    std::vector<void*> ours(live), peers(live);
    for (void*& block : ours) block = pool->Alloc(pool, kBlockSize, 0);
    for (void*& block : peers) block = std::malloc(kBlockSize);
    uint32_t next = 1;
    auto pick = [&] {
      next = next * 1103515245u + 12345u;
      return (next >> 8) % live;
    };
    runner.compare("Free of 1 of " + std::to_string(live) + " live blocks + Alloc vs malloc/free", 200000,
                   [&] {
                     void*& block = ours[pick()];
                     if (pool->Free(pool, block) != QM_OK) ++failures;
                     block = pool->Alloc(pool, kBlockSize, 0);
                   },
                   [&] {
                     void*& block = peers[pick()];
                     std::free(block);
                     block = std::malloc(kBlockSize);
                   });
    for (void* block : ours) pool->Free(pool, block);
    for (void* block : peers) std::free(block);
  }

  runner.compare("CreatePool + Destroy vs malloc/free + mutex init/destroy", kObjectsPerRound,
                 [&] {
                   QMPool* made = extensionHost->CreatePool(extensionHost, noAttributes, 0, "qmioe%d");
                   if (made == nullptr || made->Destroy(made) != QM_OK) ++failures;
                 },
                 [&] { mutexObject(sink); });
  QMKernel* kernel = host.kernel();
  runner.compare("CreateLock + Destroy vs malloc/free + mutex init/destroy", kObjectsPerRound,
                 [&] {
                   QMLock* made = kernel->CreateLock(kernel, noAttributes, 0, "QMIOE Open lock");
                   if (made == nullptr || made->Destroy(made) != QM_OK) ++failures;
                 },
                 [&] { mutexObject(sink); });

  // Create and Destroy apart: the ours column makes a round's objects, the
  // peer column destroys them (ours first in every round), so each is timed
  // alone with the other's work in its steady state.
  auto apart = [&](const std::string& what, auto create) {
    std::vector<decltype(create())> made(kObjectsPerRound);
    uint32_t created = 0, destroyed = 0;
    runner.setAlternation(false);
    runner.compare(what + " alone | peer column: its Destroy alone", kObjectsPerRound,
                   [&] {
                     auto& object = made[created++ % kObjectsPerRound];
                     object = create();
                     if (object == nullptr) ++failures;
                   },
                   [&] {
                     auto* object = made[destroyed++ % kObjectsPerRound];
                     if (object == nullptr || object->Destroy(object) != QM_OK) ++failures;
                   });
    runner.setAlternation(true);
  };
  apart("CreatePool", [&] { return extensionHost->CreatePool(extensionHost, noAttributes, 0, "qmioe%d"); });
  apart("CreateLock", [&] { return kernel->CreateLock(kernel, noAttributes, 0, "QMIOE Open lock"); });
  runner.note("goals: Alloc + Free within 1.5 x malloc/free (ratio at least 0.67); CreatePool and CreateLock "
              "under 50 ns, alone and with their Destroy (the '+ Destroy' rows time both in the ours column; "
              "the 'alone' rows time Create in the ours column and Destroy in the peer column, so their ratio "
              "is Destroy / Create)");

  QMNls* nls = host.nls();
  QMTranscoder* decoder = nls->CreateDecoder(nls, QM_ENC_OS, 0, 0);
  QMTranscoder* encoder = nls->CreateEncoder(nls, QM_ENC_OS, 0, 0);
  iconv_t toChars = iconv_open("UTF-32LE", "ISO-8859-1");
  iconv_t toBytes = iconv_open("ISO-8859-1", "UTF-32LE");
  const auto length = static_cast<uint32_t>(kPath.size());
  QMChar chars[64];
  unsigned char bytes[64];
  for (uint32_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(kPath[i]);

  auto decode = [&] {
    uint32_t written = 0;
    if (decoder->Transcode(decoder, kPath.data(), static_cast<int32_t>(length), chars, sizeof chars, &written, 0) !=
            QM_OK ||
        written != 4 * length)
      ++failures;
  };
  auto decodeByHand = [&] {
    for (uint32_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(kPath[i]);
    sink = sink + chars[length - 1];
  };
  auto encode = [&] {
    uint32_t written = 0;
    if (encoder->Transcode(encoder, chars, static_cast<int32_t>(4 * length), bytes, sizeof bytes, &written, 0) !=
            QM_OK ||
        written != length)
      ++failures;
  };
  auto encodeByHand = [&] {
    for (uint32_t i = 0; i < length; ++i) {
      if (chars[i] > 0xFF) ++failures;
      bytes[i] = static_cast<unsigned char>(chars[i]);
    }
    sink = sink + bytes[length - 1];
  };
  const std::string size = std::to_string(length) + " chars";
  runner.compare("Transcode 62 -> QMChar, " + size + " vs hand loop", 200000, decode, decodeByHand);
  runner.compare("Transcode 62 -> QMChar, " + size + " vs iconv", 200000, decode,
                 [&] { iconvOnce(toChars, kPath.data(), length, chars, sizeof chars, &failures); });
  runner.compare("Transcode QMChar -> 62, " + size + " vs hand loop", 200000, encode, encodeByHand);
  runner.compare("Transcode QMChar -> 62, " + size + " vs iconv", 200000, encode,
                 [&] { iconvOnce(toBytes, chars, 4 * length, bytes, sizeof bytes, &failures); });
  runner.note("encoding 62 is " + host.osEncoding() + "; the path is ‹" + kPath + "›");

  // A line of mixed-script text (one to four bytes a character) between
  // UTF-8 or UTF-16LE and QMChar, against iconv's direct form in one call.
  std::u32string line = U"Grüße, Καλημέρα, Здравствуйте, 你好世界 🙂 plain ASCII words here; ";
  while (line.size() < 120) line += line;
  std::vector<QMChar> text(line.begin(), line.end());
  std::vector<unsigned char> encoded(4 * text.size());
  std::vector<QMChar> decoded(text.size());
  struct Form {
    uint32_t encoding;
    const char* name;
  };
  for (const Form& form : {Form{QM_ENC_UTF8, "UTF-8"}, Form{QM_ENC_UTF16LE, "UTF-16LE"}}) {
    QMTranscoder* toForm = nls->CreateEncoder(nls, form.encoding, 0, 0);
    QMTranscoder* fromForm = nls->CreateDecoder(nls, form.encoding, 0, 0);
    iconv_t toFormCd = iconv_open(form.name, "WCHAR_T");
    iconv_t fromFormCd = iconv_open("WCHAR_T", form.name);
    const auto textBytes = static_cast<int32_t>(4 * text.size());
    uint32_t formBytes = 0;
    if (toForm->Transcode(toForm, text.data(), textBytes, encoded.data(), encoded.size(), &formBytes, 0) != QM_OK)
      ++failures;
    const std::string what = std::to_string(text.size()) + " chars of mixed text";
    runner.compare(std::string("Transcode QMChar -> ") + form.name + ", " + what + " vs iconv", 20000,
                   [&] {
                     uint32_t written = 0;
                     if (toForm->Transcode(toForm, text.data(), textBytes, encoded.data(), encoded.size(), &written,
                                           0) != QM_OK)
                       ++failures;
                   },
                   [&] { iconvOnce(toFormCd, text.data(), textBytes, encoded.data(), encoded.size(), &failures); });
    runner.compare(std::string("Transcode ") + form.name + " -> QMChar, " + what + " vs iconv", 20000,
                   [&] {
                     uint32_t written = 0;
                     if (fromForm->Transcode(fromForm, encoded.data(), static_cast<int32_t>(formBytes), decoded.data(),
                                             4 * decoded.size(), &written, 0) != QM_OK)
                       ++failures;
                   },
                   [&] {
                     iconvOnce(fromFormCd, encoded.data(), formBytes, decoded.data(), 4 * decoded.size(), &failures);
                   });
    iconv_close(toFormCd);
    iconv_close(fromFormCd);
    nls->DestroyTranscoder(toForm);
    nls->DestroyTranscoder(fromForm);
  }
  if (failures != 0) runner.note("failed calls: " + std::to_string(failures));

  iconv_close(toChars);
  iconv_close(toBytes);
  nls->DestroyTranscoder(decoder);
  nls->DestroyTranscoder(encoder);
  pool->Destroy(pool);
}
