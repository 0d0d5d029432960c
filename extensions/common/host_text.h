// Text between the operating system and the host, for the sibling
// extensions: byte strings of encoding 62 become QMChar text through the
// host's national-language service.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "qmioe/host.h"

namespace qmext {

// Owns a transcoder of the host and destroys it once.
class Transcoder {
 public:
  explicit Transcoder(QMTranscoder* transcoder) : transcoder_(transcoder) {}
  Transcoder(Transcoder&& other) noexcept : transcoder_(std::exchange(other.transcoder_, nullptr)) {}
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;
  ~Transcoder() {
    if (transcoder_ != nullptr) transcoder_->nls->DestroyTranscoder(transcoder_);
  }
  explicit operator bool() const { return transcoder_ != nullptr; }
  // Converts bytes into at most capacity bytes; true when all of it was.
  bool transcode(const void* source, uint32_t bytes, void* target, uint32_t capacity, uint32_t& written) const {
    written = 0;
    return transcoder_->Transcode(transcoder_, source, static_cast<int32_t>(bytes), target, capacity, &written, 0) ==
           0;
  }

 private:
  QMTranscoder* transcoder_;
};

// The bytes as QMChar text (no terminator).  Without a decoder, or when it
// fails, each byte becomes the character of its value, which is the default
// operating-system encoding (ISO-8859-1) and right for ASCII texts anyway.
inline std::vector<QMChar> decodeOsText(QMNls* nls, std::string_view bytes) {
  std::vector<QMChar> text(bytes.size());
  if (bytes.empty()) return text;
  if (nls != nullptr) {
    Transcoder decoder(nls->CreateDecoder(nls, QM_ENC_OS, 0, 0));
    uint32_t written = 0;
    const auto capacity = static_cast<uint32_t>(text.size() * sizeof(QMChar));
    if (decoder && decoder.transcode(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data(), capacity,
                                     written)) {
      text.resize(written / sizeof(QMChar));
      return text;
    }
  }
  for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  return text;
}

}  // namespace qmext
