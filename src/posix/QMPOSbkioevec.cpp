// Method selection: which function fills each slot of the method table and
// of ioVec, from the record format, the buffering and IOE_OPEN_DIRECT; and
// for a direction the access does not allow, a method that refuses it.
#include "qmioe/file.h"

namespace {

// Fills a file's method slots in two steps: the positioning, truncation and system-level entries
// are the same for every file, while the record read, write and flush come from one table row.
// familyOf reduces the record format to a family, and select finds the row that matches the
// family, the buffering and, where the row asks for it, IOE_OPEN_DIRECT. These fields must be set
// before bkioevec runs, and changing them later does not change the slots until it runs again.
enum class Family : uint8_t { kVariable, kBinary, kStream };
enum class Direct : uint8_t { kEither, kClear, kSet };

// One row of the selection: the record methods and the flush of a family.
struct Selection {
  Family family;
  // Compared for equality with the file's field, so a value other than 0 or 1 matches no row.
  uint32_t buffered;
  Direct direct;
  IoeReadMethod read;
  IoeWriteMethod write;
  IoeFileMethod flush;
};

constexpr Selection kSelections[] = {
    {Family::kBinary, 0, Direct::kEither, skioe_read_rbin, skioe_write_rbin, bkioe_flush},
    {Family::kBinary, 1, Direct::kClear, skioe_read_bin, skioe_write_bin, skioe_flush},
    {Family::kBinary, 1, Direct::kSet, skioe_read_rbin, skioe_write_rbin, skioe_flush},
    // IOE_OPEN_DIRECT is refused for the variable formats by the record-layer open.
    {Family::kVariable, 0, Direct::kEither, skioe_read_rvar, skioe_write_rvar, bkioe_flush},
    {Family::kVariable, 1, Direct::kEither, skioe_read_var, skioe_write_var, skioe_flush},
    {Family::kStream, 0, Direct::kEither, skioe_read_rstream, skioe_write_rstream, bkioe_flush},
    {Family::kStream, 1, Direct::kClear, skioe_read_stream, skioe_write_stream, skioe_flush},
    {Family::kStream, 1, Direct::kSet, skioe_read_rstream, skioe_write_rstream, skioe_flush},
};

bool familyOf(uint32_t recordFormat, Family& family) {
  switch (recordFormat) {
    case IOE_RECFM_VARIABLE:
    case IOE_RECFM_VARIABLE3: family = Family::kVariable; return true;
    case IOE_RECFM_BINARY: family = Family::kBinary; return true;
    case IOE_RECFM_STREAM: family = Family::kStream; return true;
    default: return false;
  }
}

const Selection* select(const IoeFile* file) {
  Family family;
  if (!familyOf(file->recordFormat, family)) return nullptr;
  bool direct = (file->optionFlags & IOE_OPEN_DIRECT) != 0;
  for (const Selection& row : kSelections) {
    if (row.family != family || row.buffered != file->buffered) continue;
    // A buffered stream file with IOE_OPEN_DIRECT set skips the kClear row, because false == true
    // fails, and takes the kSet row: skioe_read_rstream, but still skioe_flush.
    if (row.direct == Direct::kEither || (row.direct == Direct::kSet) == direct) return &row;
  }
  return nullptr;
}

// The directions each access allows, by access (append, input, output,
// update).  A value above update, which the open refuses, allows neither.
struct Directions {
  bool reads;
  bool writes;
};

constexpr Directions kDirections[] = {{false, true}, {true, false}, {false, true}, {true, true}};

Directions directionsOf(uint32_t access) {
  return access <= IOE_ACCESS_UPDATE ? kDirections[access] : Directions{false, false};
}

// A read or write the access does not allow is refused before it touches the
// record buffer or the system file, whatever the lock mode made the
// descriptor: a read-write descriptor would otherwise read an output file's
// unwritten buffer or write an input file's read-ahead into it.
QMStatus refuseRead(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/, uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  *data = nullptr;
  *length = 0;
  return IOE_E_NOTSUPPORTED;
}

QMStatus refuseWrite(IoeFile* file, const void* /*data*/, uint32_t /*length*/, uint32_t /*reserved*/,
                     uint64_t* /*position*/) {
  return file == nullptr ? IOE_E_BADHANDLE : IOE_E_READONLY;
}

}  // namespace

QMIOE_API QMStatus bkioevec(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  file->note = bkioe_note;
  file->point = bkioe_point;
  file->position2record = qmioeposition2record;
  file->record2position = qmioerecord2position;
  file->position2byte = bkioeposition2byte;
  file->byte2position = bkioebyte2position;
  file->truncate = bkioetruncate;
  file->attachjnl = qmioeattachjnl;
  IoeIoVec& vec = file->ioVec;
  vec.recOpen = skioe_open;
  vec.recClose = skioe_close;
  vec.osOpen = bkioe_open;
  vec.osClose = bkioe_close;
  vec.osRead = bkioe_read;
  vec.osWrite = bkioe_write;
  vec.osFlush = bkioe_flush;
  vec.osPoint = bkioe_point;
  vec.osNote = bkioe_note;
  const Selection* row = select(file);
  if (row == nullptr) return IOE_E_BADRECFM;
  // An input file holds no output, so its flush writes nothing and is allowed.
  const Directions allowed = directionsOf(file->access);
  file->flush = vec.recFlush = row->flush;
  file->read = vec.recRead = allowed.reads ? row->read : refuseRead;
  file->write = vec.recWrite = allowed.writes ? row->write : refuseWrite;
  return QM_OK;
}
