// The Host: boots the kernel, the extension host and the national-language
// service, and takes them down again.
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "state.h"

namespace qmhost {
namespace detail {

// The local zone's offset at start-up, in seconds west of GMT.
int32_t localZoneWest() {
  time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff counts seconds east of GMT, so the sign is turned: one hour east, 3600, becomes
  // -3600. Daylight saving time in force at the call is included.
  return static_cast<int32_t>(-local.tm_gmtoff);
}

void remakeCharTranscoder(State& state) {
  // Nothing may be converting through the kernel's transcoder during a remake, since the old one
  // is destroyed before toQMChar gets its successor.
  if (state.charTranscoder != nullptr) state.nls.abi.DestroyTranscoder(&state.charTranscoder->abi);
  QMTranscoder* transcoder = createTranscoder(state, QM_ENC_OS, QM_ENC_QMCHAR, 0, true);
  state.charTranscoder = reinterpret_cast<TranscoderObject*>(transcoder);
  state.charService.toQMChar = transcoder;
}

void destroyAll(State& state) {
  for (PoolBody* body : state.pools.bodies) {
    body->forEachShard([](PoolShard& shard) {
      shard.blocks.freeAll();
      delete &shard;  // its table and its kept blocks
    });
  }
  for (TranscoderObject* transcoder : state.transcoders.arena)
    if (transcoder->cd != noConverter()) iconv_close(transcoder->cd);
}

}  // namespace detail

Host::Host()
    : state_(std::make_unique<detail::State>()), faults_(state_.get()), accounting_(state_.get()) {
  detail::State& state = *state_;
  detail::initKernel(state);
  detail::initNls(state);
  state.processId = static_cast<uint32_t>(getpid());
  state.timeZoneWest = detail::localZoneWest();
  // Comes after initNls, as the transcoder is made by the national-language service and depends on
  // its state.
  detail::remakeCharTranscoder(state);
}

Host::~Host() {
  // Must run while state_ is still alive; the State itself is freed only after this body, when the
  // members are destroyed.
  detail::destroyAll(*state_);
  detail::forgetHost(*state_);
}

QMKernel* Host::kernel() { return &state_->kernel.abi; }
QMExtensionHost* Host::extensionHost() { return &state_->extensionHost.abi; }
QMNls* Host::nls() { return &state_->nls.abi; }
// Changes only what extensions see; nls() and the kernel's own transcoder stay with the host's
// service.
void Host::setNls(QMNls* nls) { state_->extensionHost.abi.nls = nls; }

void Host::setFillBlocks(bool fill) { state_->fillBlocks.store(fill, std::memory_order_relaxed); }

void Host::setProcessId(uint32_t id) {
  std::lock_guard guard(state_->mutex);
  state_->processId = id;
}

uint32_t Host::processId() const {
  std::lock_guard guard(state_->mutex);
  return state_->processId;
}

void Host::setTimeZoneWest(int32_t seconds) { state_->timeZoneWest = seconds; }
int32_t Host::timeZoneWest() const { return state_->timeZoneWest; }

void Host::setExtensionPath(std::string path) {
  std::lock_guard guard(state_->mutex);
  state_->extensionPath = std::move(path);
}

std::string Host::extensionPath() const { return detail::extensionSearchPath(*state_); }

bool Host::setOsEncoding(std::string_view charset) {
  if (!detail::knownCharset(charset)) return false;
  {
    // The inner scope drops the mutex before the remake, which goes through the host's own create
    // and destroy calls. The new name must be stored by then for the new transcoder to use it.
    std::lock_guard guard(state_->mutex);
    state_->osCharset = std::string(charset);
  }
  detail::remakeCharTranscoder(*state_);
  return true;
}

std::string Host::osEncoding() const {
  std::lock_guard guard(state_->mutex);
  return state_->osCharset;
}

QMExtensionObject* Host::loadExtension(std::string_view name, uint32_t flags) {
  std::vector<QMChar> chars;
  // Going through unsigned char keeps a byte such as 0xE9 at 233 where char is signed, instead of
  // extending its sign.
  for (char c : name) chars.push_back(static_cast<unsigned char>(c));
  return kernel()->LoadExtension(kernel(), chars.data(), static_cast<uint32_t>(chars.size()), flags);
}

std::string Host::lastLoadError() const {
  std::lock_guard guard(state_->mutex);
  return state_->lastLoadError;
}

}  // namespace qmhost
