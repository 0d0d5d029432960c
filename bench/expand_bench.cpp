// Path expansion against glibc wordexp(3) with WRDE_NOCMD on the same names:
// relative, "~", "$VAR/...", absolute.
#include <dlfcn.h>
#include <unistd.h>
#include <wordexp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "qmhost/host.hpp"
#include "qmioe/paths.h"

namespace {

// A minimal host for comparison: a pool over malloc without accounting and
// ISO-8859-1 transcoders as plain loops, so that the rows show what the
// expansion itself costs apart from the reference host's pools and iconv.
struct MinimalHost {
  // The constructor stores the addresses of pool, encoder and decoder in extension, so an object
  // of this type must stay where it was made: a copy's extension would still point into the
  // original.
  QMPool pool{};
  QMTranscoder encoder{};
  QMTranscoder decoder{};
  IoeExtension extension{};

  MinimalHost() {
    // malloc(0) may return null, which a caller could take for a failed allocation, so an empty
    // request gets one byte.
    pool.Alloc = [](QMPool*, uint32_t size, uint32_t) { return std::malloc(size != 0 ? size : 1); };
    pool.Free = [](QMPool*, void* block) -> QMStatus {
      std::free(block);
      return QM_OK;
    };
    encoder.Transcode = [](QMTranscoder*, const void* source, int32_t bytes, void* target, uint32_t capacity,
                           uint32_t* written, uint32_t) -> QMStatus {
      const auto* in = static_cast<const QMChar*>(source);
      auto* out = static_cast<unsigned char*>(target);
      // The source length comes in bytes and a QMChar takes four, so 120 bytes are 30 characters,
      // which need 30 bytes of target.
      const uint32_t count = static_cast<uint32_t>(bytes) / 4;
      if (count > capacity) return QM_E_TRUNCATED;
      for (uint32_t i = 0; i < count; ++i) {
        // ISO-8859-1 has no byte for a unit above 0xFF. The call stops there with *written
        // untouched, although earlier units are already in the target.
        if (in[i] > 0xFF) return QM_E_BADPARM;
        out[i] = static_cast<unsigned char>(in[i]);
      }
      if (written != nullptr) *written = count;
      return QM_OK;
    };
    decoder.Transcode = [](QMTranscoder*, const void* source, int32_t bytes, void* target, uint32_t capacity,
                           uint32_t* written, uint32_t) -> QMStatus {
      const auto* in = static_cast<const unsigned char*>(source);
      auto* out = static_cast<QMChar*>(target);
      const auto count = static_cast<uint32_t>(bytes);
      // Capacity counts bytes, not units: 30 source bytes need 120. The check comes before the
      // loop, so a target that is too small is not written at all.
      if (count * 4 > capacity) return QM_E_TRUNCATED;
      // Reading through unsigned char keeps a byte such as 0xE9 at 0xE9; a signed char would be
      // widened to 0xFFFFFFE9.
      for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
      if (written != nullptr) *written = count * 4;
      return QM_OK;
    };
    extension.pool = extension.pool2 = &pool;
    extension.osEncoder = &encoder;
    extension.osDecoder = &decoder;
  }
};

}  // namespace

QMBENCH_CASE(expand) {
  qmhost::Host host;
  auto* loaded = reinterpret_cast<IoeExtension*>(host.loadExtension("qmioe"));
  if (loaded == nullptr) {
    runner.note("qmioe could not be loaded: " + host.lastLoadError());
    return;
  }
  MinimalHost minimal;
  setenv("HOME", "/home/bench", 1);
  setenv("QMBENCH_DATA", "/srv/data/projects", 1);
  const char* cwd = "/tmp";
  if (chdir(cwd) != 0) runner.note("could not enter /tmp");

  struct Name {
    const char* what;
    std::string text;
  };
  const Name names[] = {
      {"relative", "docs/reports/2024/summary.txt"},
      {"~", "~/notes/todo.txt"},
      {"$VAR/...", "$QMBENCH_DATA/input/file.dat"},
      {"absolute", "/usr/share/doc/base-files/README"},
  };
  constexpr uint32_t kCalls = 20000;
  int failures = 0;
  for (IoeExtension* extension : {loaded, &minimal.extension})
  for (const Name& name : names) {
    const std::u32string units = qmbench::bytesAsQMChar(name.text);
    const auto* data = reinterpret_cast<const QMChar*>(units.data());
    const auto length = static_cast<uint32_t>(units.size());
    auto ours = [&] {
      QMChar* expanded = nullptr;
      uint32_t expandedLength = 0;
      if (bkioeexpand_path(extension, data, length, &expanded, &expandedLength) != QM_OK) ++failures;
      if (expanded != nullptr) bkioeexpand_path_free(extension->pool, expanded);
    };
    auto peer = [&] {
      wordexp_t words;
      if (wordexp(name.text.c_str(), &words, WRDE_NOCMD) != 0) {
        ++failures;
        return;
      }
      wordfree(&words);
    };
    const char* hostName = extension == loaded ? "reference host" : "minimal host";
    runner.compare(std::string(name.what) + " (" + hostName + ") vs wordexp", kCalls, ours, peer);
    if (extension == loaded) {
      const uint64_t before = host.accounting().pool(extension->pool).allocations;
      ours();
      const uint64_t perCall = host.accounting().pool(extension->pool).allocations - before;
      runner.note("‹" + name.text + "›: pool blocks per expansion: " + std::to_string(perCall));
    }
  }
  // A relative name as a program would make it absolute itself.
  const std::string relative = names[0].text;
  const std::u32string relativeUnits = qmbench::bytesAsQMChar(relative);
  volatile size_t joined = 0;
  runner.compare("relative (reference host) vs getcwd + join", kCalls,
                 [&] {
                   QMChar* expanded = nullptr;
                   uint32_t expandedLength = 0;
                   if (bkioeexpand_path(loaded, reinterpret_cast<const QMChar*>(relativeUnits.data()),
                                        static_cast<uint32_t>(relativeUnits.size()), &expanded,
                                        &expandedLength) != QM_OK)
                     ++failures;
                   if (expanded != nullptr) bkioeexpand_path_free(loaded->pool, expanded);
                 },
                 [&] {
                   char directory[4096];
                   if (getcwd(directory, sizeof directory) == nullptr) {
                     ++failures;
                     return;
                   }
                   const std::string path = std::string(directory) + "/" + relative;
                   joined = joined + path.size();
                 });
  if (failures != 0) runner.note("failed calls: " + std::to_string(failures));
  loaded->destroy(loaded);
}
