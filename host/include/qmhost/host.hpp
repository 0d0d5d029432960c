// The reference host kernel: every host object of qmioe/host.h, for real,
// with test controls and accounting.
//
// A Host boots a kernel, an extension host, a national-language service
// (transcoders), pools, locks, lists, options and extension loading.
// Hosts may be made one after another in one process (one per test).
//
// Pools, locks and transcoders may be used from several threads at once.
// A pool's blocks come from malloc, each behind a header of 16 bytes that
// names the part of the pool holding it; a pool holds its blocks in a part
// per thread (up to 16 threads apart), each under a lock of its own, so
// threads sharing a pool do not wait for one another.  A freed block up to
// 8 KiB is kept by its pool (and, once the pool is destroyed, by the pool
// made next) to serve a later Alloc of its size class, so a Free and the
// next Alloc cost no trip to malloc.  Under AddressSanitizer pools keep
// nothing: every block is malloc'd to measure and every freed one goes back
// to free, so the sanitizer reports an overrun and, through its quarantine,
// a use after Free or after Destroy.
// A block asked to be zeroed is; any other is filled with 0xA5 (a
// served-again one as much as a new one) while setFillBlocks says so, so
// code that relies on zeroed memory shows it: on by default under
// AddressSanitizer, off elsewhere.  A Free of a block the pool does not hold
// (another pool's, one freed already, any other address) is refused
// (QM_E_BADPARM) and counted as a misuse; to tell, the host reads the 16
// bytes before an address that is a multiple of 8 (no other is read).
// Destroy frees the blocks still held and notes how many there were, so a
// test can tell a pool whose user freed every block from one that relied
// on Destroy (PoolInfo::blocksAtDestroy, Census::blocksAtDestroy).
//
// Statuses the host's objects return (all of the kernel family):
//   QM_E_NOMEM        an injected fault; a pool request the host cannot meet
//   QM_E_BADPARM      an unknown encoding or option, a bad argument, invalid
//                     input to a transcoder, a misused lock, pool or object
//   QM_E_TRUNCATED    a transcoder's target or an option's value is too small
//
// Encodings (the numbers the national-language service knows):
//   20 UTF-8   21 ISO-8859-15   22 WINDOWS-1252   23 IBM-1047 (EBCDIC)
//   24 UTF-16BE   25 UTF-16LE   26 UTF-32BE   27 UTF-32LE (QMChar)   3 US-ASCII
//   62 the operating-system encoding: ISO-8859-1 unless setOsEncoding says
//      otherwise, so every byte of a file name survives a QMChar round trip.
// No byte-order mark is written or consumed by a transcoder.  Transcode
// converts all of its source or fails; on failure the characters before
// the one that failed (for want of room, or as invalid) are written and
// counted in the bytes written.  Between ISO-8859-1 and UTF-32LE (either
// way, or either to itself), and between UTF-32LE and UTF-8, UTF-16LE,
// UTF-16BE or UTF-32BE (either way), a transcoder converts with a loop of
// the host's own, with no lock, that gives exactly what iconv(3) gives
// converting all of the text in one call, status and bytes written alike;
// every other pair goes through iconv(3).
// Encoding 0 is "left to its default", which the service cannot see:
// NeedsTranscoding answers true whenever either encoding is 0 (the caller
// then makes a transcoder of the encodings it resolved); every other
// operation treats 0 as unknown.  NeedsTranscoding answers false only for
// two known encodings with the same character set and byte form (27 and
// 27; 62 and 21 when 62 is ISO-8859-15).
//
// Extension loading: the QMChar name (ASCII letters, digits, '_' and '-')
// names lib<name>.so, looked for in each folder of the extension path:
// setExtensionPath, else the environment variable QMHOST_EXTENSION_PATH
// (colon-separated), else the library folder beside the running program's
// folder (bin/ and lib/ of the build tree or of the installation).  The library is
// opened with RTLD_NOW | RTLD_LOCAL; its qmextent(kernel) is called when it
// has one (at every load), then its entry function of the library's name
// with (extension host, flags).  Missing library, entry or object: null.
// Libraries stay loaded until the Host is destroyed (an extension's Release
// cannot tell the host whether its code is still needed).
// To count releases, the host puts a counting forwarder into word 2
// (Release) of every object it hands out whose word 2 is not null; the
// forwarder calls the extension's own Release.  Extension objects must
// therefore be writable memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qmioe/host.h"

namespace qmhost {

namespace detail {
struct State;
struct JournalObject;
}  // namespace detail

// ---- Test controls ----

// The kinds of host event that can be counted and made to fail.
enum class Event : int {
  Alloc,             // QMPool Alloc (filter: the pool's name)
  CreatePool,        // QMExtensionHost CreatePool (filter: the pool's name)
  CreateLock,        // QMKernel CreateLock (filter: the lock's name)
  CreateList,        // QMKernel CreateList (filter: the list's name)
  CreateTranscoder,  // QMNls CreateTranscoder, CreateDecoder, CreateEncoder
  AddItem,           // QMList AddItem (filter: the list's name)
  Transcode,         // QMTranscoder Transcode, the kernel's own included
  LoadExtension,     // QMKernel / QMExtensionHost LoadExtension (filter: the name)
  GetOption,         // QMKernel GetOption (filter: the option's name)
};
inline constexpr int kEventKinds = 9;
const char* eventName(Event event);

enum class FaultMode {
  Once,        // only the n-th event fails
  Persistent,  // the n-th event and every later one fail
};

// Fault injection.  One fault may be armed per kind of event; arming again
// replaces it.  Events are counted from the moment the fault is armed and
// only those that match the filter (empty: every event of the kind).  While
// no fault of a kind is armed, an event's check is a single relaxed load.
class Faults {
 public:
  explicit Faults(detail::State* state) : state_(state) {}
  // Fails the nth matching event of the kind from now on (nth 1 or 0: the next).
  void fail(Event event, uint64_t nth = 1, FaultMode mode = FaultMode::Once, std::string_view name = {});
  void failNext(Event event, std::string_view name = {}) { fail(event, 1, FaultMode::Once, name); }
  void clear(Event event);
  void clearAll();
  // How many events of the kind the armed fault has failed so far.
  uint64_t fired(Event event) const;
  // How many events of the kind happened since the Host was made (failed ones too).
  uint64_t count(Event event) const;

 private:
  detail::State* state_;
};

// How many destroyed pools, locks, lists and transcoders of each kind keep
// their records as they were at Destroy.  A record is kept while fewer than
// this many objects of its kind have been destroyed after it: a second
// Destroy or any use of the object meanwhile is refused and counted
// (Census::doubleDestroys, Census::misuses), and the accounting answers
// for it.  After that its memory serves a new object of the kind, so a
// host holds the records of its live objects and of this many destroyed
// ones of each kind, however many it made: a handle used again that late
// reaches the object made in its place.  What the accounting tells by name
// (poolsCreated, poolsDestroyed, loads, releases) and the census's sums
// are counts, which cover every object made.
inline constexpr uint64_t kDestroyedRecordsKept = 1024;

// What one pool has done; kept while its record is (kDestroyedRecordsKept).
struct PoolInfo {
  QMPool* pool = nullptr;
  std::string name;
  uint32_t flags = 0;
  uint32_t destroyCalls = 0;  // 1 for a destroyed pool; more means destroyed again
  uint64_t liveBlocks = 0;
  uint64_t liveBytes = 0;
  uint64_t allocations = 0;  // successful Alloc calls
  // The blocks still allocated when the pool was first destroyed (Destroy
  // frees them): 0 for a pool whose user freed every block it took.
  uint64_t blocksAtDestroy = 0;
  uint64_t bytesAtDestroy = 0;
};

// One LoadExtension call (the kernel's, the extension host's or Host's own):
// the name asked for and the flags given, whether the load succeeded or not.
struct LoadRequest {
  std::string name;
  uint32_t flags = 0;
};

// What is alive and what went wrong, at one moment.
struct Census {
  uint64_t pools = 0;
  uint64_t blocks = 0;
  uint64_t bytes = 0;
  uint64_t locks = 0;
  uint64_t lists = 0;
  uint64_t transcoders = 0;  // the kernel's own transcoder is not counted
  int64_t extensions = 0;    // extension objects handed out (with a Release) not yet released
  uint64_t doubleDestroys = 0;  // Destroy of a pool, lock, list or transcoder already destroyed
  uint64_t misuses = 0;  // Free of a block the pool does not hold, use of a destroyed object, lock misuse
  uint64_t blocksAtDestroy = 0;  // blocks still allocated when their pools were destroyed, summed

  // True when the same objects are alive (the error counters are not compared).
  bool sameLive(const Census& other) const {
    return pools == other.pools && blocks == other.blocks && bytes == other.bytes && locks == other.locks &&
           lists == other.lists && transcoders == other.transcoders && extensions == other.extensions;
  }
};
std::string describe(const Census& census);

// The records the host keeps of its pools, locks, lists and transcoders,
// live and destroyed, and the memory mapped for them and for the pools'
// reused parts: both stop growing once kDestroyedRecordsKept objects of
// each kind that is made and destroyed again and again have been destroyed.
struct ObjectRecords {
  uint64_t objects = 0;
  uint64_t bytes = 0;
};

class Accounting {
 public:
  explicit Accounting(detail::State* state) : state_(state) {}
  Census census() const;
  // The live pools and the destroyed ones whose records are kept (at least
  // the last kDestroyedRecordsKept destroyed), in creation order.
  std::vector<PoolInfo> pools() const;
  // A live pool's, or a destroyed one's while its record is kept: the
  // pointer of one whose record serves a later pool answers for that pool,
  // and one that names no pool's record gets an empty PoolInfo.
  PoolInfo pool(const QMPool* pool) const;
  // Pools made, and distinct pools destroyed (at least once), under a name: counts of every pool.
  uint64_t poolsCreated(std::string_view name) const;
  uint64_t poolsDestroyed(std::string_view name) const;
  uint64_t liveBlocks(const QMPool* pool) const;
  uint64_t liveBytes(const QMPool* pool) const;
  // The blocks a destroyed pool still held when it was destroyed (0 while it
  // lives); kept with its record, and summed over every pool by the census.
  uint64_t blocksAtDestroy(const QMPool* pool) const;
  // Extension objects handed out and releases counted, by extension name.
  uint64_t loads(std::string_view name) const;
  uint64_t releases(std::string_view name) const;
  // The flags a transcoder was created with, live or while its record is
  // kept (0 for one the host did not make).
  uint32_t transcoderFlags(const QMTranscoder* transcoder) const;
  // What the host holds for its objects now (see ObjectRecords).
  ObjectRecords objectRecords() const;
  // Every LoadExtension call so far, in order.
  std::vector<LoadRequest> loadRequests() const;

 private:
  detail::State* state_;
};

// ---- Journal ----

enum class JournalCall { MessageToBuf, MessageToJnl, StatusToBuf, StatusToJnl };

struct JournalRecord {
  JournalCall call = JournalCall::StatusToJnl;
  std::vector<uint32_t> fixed;  // the 32-bit arguments between the journal and the argument list
  uint32_t severity = 0;        // StatusToJnl: its first fixed argument
  uint32_t status = 0;          // StatusToJnl: its second fixed argument
  // StatusToJnl with IOE_E_SYSTEM: the one insert, a NUL-terminated QMChar
  // text (without its NUL).
  std::vector<std::u32string> inserts;
  std::vector<uint32_t> variadic;  // the words setVariadicWords asked for

  std::string insertUtf8(size_t index = 0) const;
};

// A recording QMJournal.  Safe to call from several threads.
class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  QMJournal* get();
  std::vector<JournalRecord> records() const;
  // The records so far, taken away in one step (none is lost to a call
  // that records meanwhile).
  std::vector<JournalRecord> take();
  void clear();
  // Each later call also reads this many 32-bit words from its argument list.
  void setVariadicWords(uint32_t count);
  // The status every operation returns (0 unless set).
  void setResult(QMStatus status);

 private:
  std::unique_ptr<detail::JournalObject> object_;
};

// ---- Lists ----

struct ListItemView {
  QMListItem* item = nullptr;
  void* data = nullptr;
  std::string key;  // the key bytes (empty without a key)
};
// A host list's name, attribute words and items in order of addition.
std::string listName(const QMList* list);
std::array<uint32_t, 6> listAttributes(const QMList* list);
std::vector<ListItemView> listItems(const QMList* list);

// ---- Text ----

std::string toUtf8(std::u32string_view text);
std::string toUtf8(const QMChar* text, size_t length);
std::u32string fromUtf8(std::string_view text);  // invalid bytes become U+FFFD

// ---- The host ----

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  QMKernel* kernel();
  QMExtensionHost* extensionHost();
  // The host's own national-language service (whatever word 27 holds).
  QMNls* nls();
  // What word 27 of the extension host holds; null is allowed.
  void setNls(QMNls* nls);
  // The value of the option "host.process_id" (the process id unless set).
  void setProcessId(uint32_t id);
  uint32_t processId() const;
  // Whether blocks not asked to be zeroed are filled with 0xA5 (on by
  // default under AddressSanitizer only).
  void setFillBlocks(bool fill);
  // The value word 56 of the kernel points to: seconds west of GMT.
  void setTimeZoneWest(int32_t seconds);
  int32_t timeZoneWest() const;
  // Colon-separated folders searched for lib<name>.so; empty: the
  // environment or the build's library folder again.
  void setExtensionPath(std::string path);
  std::string extensionPath() const;
  // The iconv name of encoding 62 (one of the character sets the service
  // knows: ISO-8859-1, ISO-8859-15, WINDOWS-1252, IBM1047, UTF-8); false
  // when unknown.  Transcoders made earlier keep their encoding; the
  // kernel's own transcoder is remade.
  bool setOsEncoding(std::string_view charset);
  std::string osEncoding() const;

  // Loads an extension by name through the kernel, as the library does.
  QMExtensionObject* loadExtension(std::string_view name, uint32_t flags = 0);
  // Why the last LoadExtension failed ("" when it did not).
  std::string lastLoadError() const;

  std::unique_ptr<Journal> newJournal() { return std::make_unique<Journal>(); }

  Faults& faults() { return faults_; }
  Accounting& accounting() { return accounting_; }

 private:
  std::unique_ptr<detail::State> state_;
  Faults faults_;
  Accounting accounting_;
};

}  // namespace qmhost
