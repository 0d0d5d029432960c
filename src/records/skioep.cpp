// Line-end tables: the exported QMChar tables for both conventions and their
// per-file copies in the file's encoding.
#include <cstring>

#include "common/os_text.h"
#include "qmioe/file.h"

namespace {

constexpr QMChar kLF = 0x0A, kFF = 0x0C, kCR = 0x0D, kSpace = 0x20;

constexpr QMChar kLf[] = {kLF};
constexpr QMChar kLfLf[] = {kLF, kLF};
constexpr QMChar kLfLfLf[] = {kLF, kLF, kLF};
constexpr QMChar kLfFf[] = {kLF, kFF};
constexpr QMChar kCr[] = {kCR};
constexpr QMChar kFf[] = {kFF};
constexpr QMChar kSp[] = {kSpace};
constexpr QMChar kCrLf[] = {kCR, kLF};
constexpr QMChar kCrLfx2[] = {kCR, kLF, kCR, kLF};
constexpr QMChar kCrLfx3[] = {kCR, kLF, kCR, kLF, kCR, kLF};
constexpr QMChar kCrLfFf[] = {kCR, kLF, kFF};

// Takes the length from the array type, in bytes rather than characters: kCrLf gives 2 *
// kQMCharBytes.
template <std::size_t N>
constexpr IoeCCEntry entry(const QMChar (&chars)[N]) {
  return {chars, static_cast<uint32_t>(N * ioe::kQMCharBytes)};
}
// Length 0 marks an entry without characters; chars still points at real storage, so copying it
// needs no special case.
constexpr IoeCCEntry kNone = {kLf, 0};

}  // namespace

// The LF half comes first, then the CR LF half, with the same meaning at the same index. Entry 0
// of a half must stay the plain line end: the record writers append slot 0, and ccMaxLength is
// derived from it.
constinit const IoeCCEntry sk_outbound_cc[2 * IOE_OUTBOUND_CC] = {
    entry(kLf),   entry(kLfLf),   entry(kLfLfLf), entry(kLfFf),   entry(kCr), entry(kCr), kNone, entry(kFf), entry(kSp),
    entry(kCrLf), entry(kCrLfx2), entry(kCrLfx3), entry(kCrLfFf), entry(kCr), entry(kCr), kNone, entry(kFf), entry(kSp),
};

// Both halves are equal, since the reader itself joins CR and LF. The order matters: takeHeldLine
// looks for slot 0 as the line end and drops a preceding slot 2.
constinit const IoeCCEntry sk_inbound_cc[2 * IOE_INBOUND_CC] = {
    entry(kLf), entry(kFf), entry(kCr), entry(kLf), entry(kFf), entry(kCr),
};

namespace {

// One direction of the tables: the slots of the file it fills and the half of
// the exported table it copies.
struct TableHalf {
  IoeCCSlot* slots;
  const IoeCCEntry* entries;
  uint32_t count;
};

// The row is an offset from IOE_CC_ROW_LF and is not checked here, so setupCCTable must have
// refused other rows first, or the pointer would leave the table.
TableHalf halfOf(IoeFile* file, uint32_t direction, uint32_t row) {
  if (direction == IOE_CC_INBOUND)
    return {file->inboundCC, sk_inbound_cc + IOE_INBOUND_CC * (row - IOE_CC_ROW_LF), IOE_INBOUND_CC};
  return {file->outboundCC, sk_outbound_cc + IOE_OUTBOUND_CC * (row - IOE_CC_ROW_LF), IOE_OUTBOUND_CC};
}

// Undoes the copies this call made.
void dropCopies(QMPool* pool, const TableHalf& half, uint32_t made) {
  for (uint32_t i = 0; i < made; ++i) {
    pool->Free(pool, half.slots[i].bytes);
    // A cleared slot keeps releaseRecordMemory from freeing the block again.
    half.slots[i] = IoeCCSlot{};
  }
}

// The file encoding holds the QMChar bytes as they are.
QMStatus copyUnconverted(IoeFile* file, const TableHalf& half, uint32_t direction, uint32_t row, uint32_t& made) {
  QMPool* pool = file->pool;
  uint32_t longest = 0;
  for (; made < half.count; ++made) {
    const IoeCCEntry& source = half.entries[made];
    auto* bytes = static_cast<uint8_t*>(pool->Alloc(pool, source.length, 0));
    // made still excludes this slot, so dropCopies stops before it.
    if (bytes == nullptr) return QM_E_NOMEM;
    std::memcpy(bytes, source.chars, source.length);
    half.slots[made] = {bytes, source.length};
    if (source.length > longest) longest = source.length;
  }
  const IoeCCEntry& plainEnd = sk_outbound_cc[IOE_OUTBOUND_CC * (row - IOE_CC_ROW_LF)];
  // Inbound entries are one character long, but a CR LF may have to be held whole. The size of one
  // LF times the characters of the plain end gives that room: with 2-byte characters, CR LF yields
  // 2 * 4 / 2 = 4.
  if (direction == IOE_CC_INBOUND)
    file->ccMaxLength = half.entries[0].length * plainEnd.length / ioe::kQMCharBytes;
  else
    file->ccMaxLength = longest;
  return QM_OK;
}

// Each character is given the room of one LF in the file encoding.
QMStatus copyConverted(IoeFile* file, QMTranscoder* transcoder, uint32_t lfSize, const TableHalf& half,
                       uint32_t direction, uint32_t row, uint32_t& made) {
  QMPool* pool = file->pool;
  const IoeCCEntry& plainEnd = sk_outbound_cc[IOE_OUTBOUND_CC * (row - IOE_CC_ROW_LF)];
  // Inbound needs room for the whole plain end, so an lfSize of 1 gives 2 for CR LF. Outbound
  // starts at one LF and grows below with the converted lengths.
  uint64_t maxLength =
      direction == IOE_CC_INBOUND ? uint64_t{lfSize} * plainEnd.length / ioe::kQMCharBytes : lfSize;
  if (maxLength > UINT32_MAX) return QM_E_NOMEM;
  file->ccMaxLength = static_cast<uint32_t>(maxLength);
  for (; made < half.count; ++made) {
    const IoeCCEntry& source = half.entries[made];
    // Computed in 64 bits so that an oversized product is refused, not cut short. Outbound kLfLfLf
    // with an lfSize of 2 gets 6 bytes.
    uint64_t room = direction == IOE_CC_INBOUND ? lfSize : uint64_t{lfSize} * (source.length / ioe::kQMCharBytes);
    if (room > UINT32_MAX) return QM_E_NOMEM;
    auto capacity = static_cast<uint32_t>(room);
    auto* bytes = static_cast<uint8_t*>(pool->Alloc(pool, capacity, 0));
    if (bytes == nullptr) return QM_E_NOMEM;
    // The slot owns the block before the conversion, so a failure can still free it.
    half.slots[made] = {bytes, 0};
    uint32_t converted = 0;
    QMStatus status = transcoder->Transcode(transcoder, source.chars, static_cast<int32_t>(source.length), bytes,
                                            capacity, &converted, 0);
    if (status != QM_OK) {
      ++made;  // the block is in the slot and is dropped with the others
      return status;
    }
    half.slots[made].length = converted;
    if (direction == IOE_CC_OUTBOUND && converted > file->ccMaxLength) file->ccMaxLength = converted;
  }
  return QM_OK;
}

}  // namespace

// Fills one direction's slots, or leaves none of its own filled on failure. Each call overwrites
// ccMaxLength; for update files buildTables runs outbound last, so the outbound value stays.
QMIOE_API QMStatus setupCCTable(IoeFile* file, uint32_t direction, uint32_t row) {
  if (direction != IOE_CC_INBOUND && direction != IOE_CC_OUTBOUND) return IOE_E_FAILED;
  // Only the two conventions have table halves.
  if (row != IOE_CC_ROW_LF && row != IOE_CC_ROW_CRLF) return IOE_E_FAILED;
  QMNls* nls = file->nls;
  TableHalf half = halfOf(file, direction, row);
  uint32_t made = 0;
  if (nls->NeedsTranscoding(nls, QM_ENC_QMCHAR, file->fileEncoding) == 0) {
    QMStatus status = copyUnconverted(file, half, direction, row, made);
    if (status != QM_OK) dropCopies(file->pool, half, made);
    return status;
  }
  QMTranscoder* transcoder = nls->CreateTranscoder(nls, QM_ENC_QMCHAR, file->fileEncoding, 0, 0);
  if (transcoder == nullptr) return IOE_E_FAILED;
  uint32_t lfSize = 0;
  QMStatus status = nls->MeasureText(nls, QM_ENC_QMCHAR, kLf, sizeof kLf,
                                     file->fileEncoding, &lfSize);
  if (status == QM_OK) status = copyConverted(file, transcoder, lfSize, half, direction, row, made);
  // The transcoder is destroyed whatever the conversion gave, and the earlier failure is the one
  // reported. A failed destroy alone also fails the call, and the finished copies are dropped.
  QMStatus destroyed = transcoder->nls->DestroyTranscoder(transcoder);
  if (status == QM_OK) status = destroyed;
  if (status != QM_OK) dropCopies(file->pool, half, made);
  return status;
}
