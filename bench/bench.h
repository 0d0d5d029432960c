// The benchmark driver's case registry.  A case registers itself with
// QMBENCH_CASE(name) { ... } and compares its work with a peer's through
// Runner::compare, which prints one row: what, ours, the peer, the ratio.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "qmhost/host.hpp"
#include "qmioe/file.h"
#include "qmioe/qmioe.h"

namespace qmbench {

using Work = std::function<void()>;

// What one row measured: the medians per call and of the rounds' ratios.
struct Measured {
  double ours = 0, peer = 0, ratio = 0;
};

struct Chart;

class Runner {
 public:
  // Runs ours and the peer alternately, callsPerRound calls each per round:
  // a warm-up round, then rounds(), which of the two goes first alternating
  // (unless setAlternation(false): ours first in every round); prints the
  // medians per call and the median of the rounds' ratios peer / ours
  // (above 1: ours is faster).
  Measured compare(const std::string& what, uint32_t callsPerRound, const Work& ours, const Work& peer);
  // The same for work that needs a fresh input each time: prepare runs
  // untimed before every single call of ours and of the peer.
  Measured compareEach(const std::string& what, const Work& prepare, const Work& ours, const Work& peer);
  // A row of figures the case worked out itself (sizes in bytes, a curve's
  // summary); a NaN is shown as "-".
  void row(const std::string& what, double ours, double peer, double last);
  // A line of information under the rows (sizes, counts).
  void note(const std::string& text);
  // Writes chart as fileName (an SVG) into the charts folder, when one was
  // given, and says where in a note.
  void chart(const std::string& fileName, const Chart& chart);
  void setChartFolder(const std::string& folder) { chartFolder_ = folder; }

  int rounds() const { return rounds_; }
  void setRounds(int rounds) { rounds_ = rounds; }
  // Whether the peer goes first in every other round (true unless set).
  void setAlternation(bool alternate) { alternate_ = alternate; }

 private:
  int rounds_ = 15;
  bool alternate_ = true;
  std::string chartFolder_;
};

using CaseFunction = void (*)(Runner&);

struct Registration {
  Registration(const char* name, CaseFunction run);
};

// QMChar text whose units are the bytes of a name (the operating-system
// encoding is ISO-8859-1 on the reference host).
inline std::u32string bytesAsQMChar(const std::string& bytes) {
  std::u32string out;
  for (unsigned char byte : bytes) out.push_back(byte);
  return out;
}

// The reference host with qmioe loaded by name, as a host loads it; the
// extension is destroyed at the end.  ext is null when it could not be
// loaded (host.lastLoadError() says why; orNote notes it).
struct LoadedQmioe {
  qmhost::Host host;
  IoeExtension* ext = reinterpret_cast<IoeExtension*>(host.loadExtension("qmioe"));
  LoadedQmioe() = default;
  ~LoadedQmioe() {
    if (ext != nullptr) ext->destroy(ext);
  }
  LoadedQmioe(const LoadedQmioe&) = delete;
  LoadedQmioe& operator=(const LoadedQmioe&) = delete;

  // The extension, or null after a note under the case's rows saying why
  // it could not be loaded: a case that gets null returns at once.
  IoeExtension* orNote(Runner& runner) const {
    if (ext == nullptr) runner.note("qmioe could not be loaded: " + host.lastLoadError());
    return ext;
  }
};

// Opens a binary file (no lock; options: the open's option flags; access:
// output, which truncates, unless given), writes one byte and closes it;
// false when any step failed.
inline bool openWriteClose(IoeExtension* ext, const std::u32string& path, uint32_t options,
                           uint32_t access = IOE_ACCESS_OUTPUT) {
  IoeOpenParams params{};
  params.access = access;
  params.recordFormat = IOE_RECFM_BINARY;
  params.recordLength = 256;
  params.lockMode = IOE_LOCK_NONE;
  params.optionFlags = options;
  QMStatus status = QM_OK;
  IoeFile* file = ext->open(ext, reinterpret_cast<const QMChar*>(path.data()), static_cast<int32_t>(path.size()),
                            &params, 0, 0, nullptr, &status);
  if (file == nullptr) return false;
  uint32_t written = 0;
  const bool wrote = file->ioVec.osWrite(file, "x", 1, &written, nullptr) == QM_OK && written == 1;
  return file->close(file) == QM_OK && wrote;
}

// Where the cases make their files: $TMPDIR, else /tmp.
inline std::string temporaryBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A fresh folder base/qmbench-TAG-XXXXXX for a case's files (or, made from
// a whole pattern, that path with its XXXXXX filled in), removed with
// everything in it at the end; path is empty when none could be made.
struct TempFolder {
  struct Pattern {
    std::string path;  // ends in XXXXXX
  };
  std::string path;
  explicit TempFolder(const std::string& tag, const std::string& base = temporaryBase())
      : TempFolder(Pattern{base + "/qmbench-" + tag + "-XXXXXX"}) {}
  explicit TempFolder(Pattern pattern) : path(std::move(pattern.path)) {
    if (mkdtemp(path.data()) == nullptr) path.clear();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace qmbench

#define QMBENCH_CASE(name)                                                  \
  static void qmbench_case_##name(qmbench::Runner& runner);                 \
  static const qmbench::Registration qmbench_registration_##name(#name,    \
                                                                 qmbench_case_##name); \
  static void qmbench_case_##name(qmbench::Runner& runner)
