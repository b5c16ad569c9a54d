#include "platform/rar_label.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform {

namespace {

// Headers looked at before the first file header: a main header, perhaps a comment or another service
// header. An archive that shows no file header within this many is taken as unreadable, so a crafted
// file of endless empty blocks cannot keep the run busy.
constexpr int kMaxHeadersBeforeFile = 64;
// The RAR 5 format caps a header at 2 MB; a larger size field is damage, not a header to read.
constexpr std::uint64_t kRar5MaxHeaderSize = 2 * 1024 * 1024;

constexpr std::string_view kRar4Signature{"Rar!\x1A\x07\x00", 7};
constexpr std::string_view kRar5Signature{"Rar!\x1A\x07\x01\x00", 8};

constexpr unsigned kRar4MainHeader = 0x73;
constexpr unsigned kRar4FileHeader = 0x74;
constexpr unsigned kRar4EndHeader = 0x7B;
constexpr unsigned kRar4LongBlock = 0x8000;      // a 32-bit data size follows the common fields
constexpr unsigned kRar4EncryptedHeaders = 0x0080;  // main header flag: later headers are encrypted
constexpr std::size_t kRar4CommonSize = 7;       // CRC (2), type (1), flags (2), size (2)
constexpr std::size_t kRar4MethodOffset = 25;    // after pack/unpack size, host, CRC, time, version

constexpr std::uint64_t kRar5FileHeader = 2;
constexpr std::uint64_t kRar5EncryptionHeader = 4;
constexpr std::uint64_t kRar5EndHeader = 5;
constexpr std::uint64_t kRar5HasExtraArea = 0x0001;
constexpr std::uint64_t kRar5HasDataArea = 0x0002;
constexpr std::uint64_t kRar5FileHasTime = 0x0002;
constexpr std::uint64_t kRar5FileHasCrc = 0x0004;
constexpr int kMethodDigitBase = 0x30;
// The methods both formats know: 0 (store) to 5 (best). The fields have room for more (three bits in
// RAR 5, a byte in RAR 4): a header that names another is damaged.
constexpr std::uint64_t kBestMethod = 5;

// The character code of the method's digit; 0 for a method no format knows.
int methodDigit(std::uint64_t method) {
  return method <= kBestMethod ? kMethodDigitBase + static_cast<int>(method) : 0;
}

// Reads exact byte ranges of the archive; any range past the end or a failing read gives nothing.
class ArchiveBytes {
 public:
  explicit ArchiveBytes(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    auto end = in_.tellg();
    if (end >= 0) size_ = static_cast<std::uint64_t>(end);
  }

  std::uint64_t size() const { return size_; }

  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
    if (!in_ || offset > size_ || count > size_ - offset) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (count > 0) in_.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in_) return std::nullopt;
    return bytes;
  }

  // At most `count` bytes from offset, fewer near the end of the file.
  std::optional<std::string> readUpTo(std::uint64_t offset, std::uint64_t count) {
    if (offset > size_) return std::nullopt;
    return read(offset, std::min(count, size_ - offset));
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | byteAt(bytes, at + i - 1);
  return value;
}

std::uint32_t crcOf(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

int rar4Method(ArchiveBytes& archive) {
  std::uint64_t position = kRar4Signature.size();
  for (int seen = 0; seen < kMaxHeadersBeforeFile; ++seen) {
    auto common = archive.read(position, kRar4CommonSize);
    if (!common) return 0;
    unsigned type = byteAt(*common, 2);
    std::uint32_t flags = littleEndian(*common, 3, 2);
    std::uint32_t headerSize = littleEndian(*common, 5, 2);
    if (headerSize < kRar4CommonSize) return 0;
    auto header = archive.read(position, headerSize);
    if (!header) return 0;
    std::uint64_t dataSize = 0;
    if (flags & kRar4LongBlock) {
      if (headerSize < kRar4CommonSize + 4) return 0;
      dataSize = littleEndian(*header, kRar4CommonSize, 4);
    }
    if (type == kRar4MainHeader && (flags & kRar4EncryptedHeaders)) return 0;
    if (type == kRar4EndHeader) return 0;
    if (type == kRar4FileHeader) {
      if (headerSize <= kRar4MethodOffset) return 0;
      // The stored check is the low half of the CRC-32 of the header after the check itself.
      std::uint32_t stored = littleEndian(*header, 0, 2);
      if ((crcOf(std::string_view(*header).substr(2)) & 0xFFFF) != stored) return 0;
      // RAR 4 keeps the digit itself.
      const unsigned digit = byteAt(*header, kRar4MethodOffset);
      return digit < kMethodDigitBase ? 0 : methodDigit(digit - kMethodDigitBase);
    }
    position += headerSize + dataSize;
  }
  return 0;
}

// A RAR 5 variable-length number: seven bits per byte, low bits first, high bit set on all but the last.
std::optional<std::uint64_t> readVint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return std::nullopt;
    unsigned byte = byteAt(bytes, at++);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// The method's digit of a RAR 5 file header whose fields start at `at` (after type, flags and area
// sizes); 0 for a method no format knows.
std::optional<int> rar5FileMethod(std::string_view header, std::size_t at) {
  auto fileFlags = readVint(header, at);
  if (!fileFlags || !readVint(header, at) /* unpacked size */ || !readVint(header, at) /* attributes */) {
    return std::nullopt;
  }
  if (*fileFlags & kRar5FileHasTime) at += 4;
  if (*fileFlags & kRar5FileHasCrc) at += 4;
  auto compression = readVint(header, at);
  if (!compression) return std::nullopt;
  return methodDigit((*compression >> 7) & 0x7);
}

int rar5Method(ArchiveBytes& archive) {
  // Room for the CRC and the longest size field a header within kRar5MaxHeaderSize can have.
  constexpr std::uint64_t kHeadRead = 4 + 4;
  std::uint64_t position = kRar5Signature.size();
  for (int seen = 0; seen < kMaxHeadersBeforeFile; ++seen) {
    auto head = archive.readUpTo(position, kHeadRead);
    if (!head || head->size() < 5) return 0;
    std::size_t at = 4;
    auto headerSize = readVint(*head, at);
    if (!headerSize || *headerSize == 0 || *headerSize > kRar5MaxHeaderSize) return 0;
    std::size_t sizeFieldLength = at - 4;
    // The CRC covers the size field and the header after it.
    auto checked = archive.read(position + 4, sizeFieldLength + *headerSize);
    if (!checked || crcOf(*checked) != littleEndian(*head, 0, 4)) return 0;
    std::string_view header = std::string_view(*checked).substr(sizeFieldLength);
    std::size_t field = 0;
    auto type = readVint(header, field);
    auto flags = type ? readVint(header, field) : std::nullopt;
    if (!flags) return 0;
    if ((*flags & kRar5HasExtraArea) && !readVint(header, field)) return 0;
    std::uint64_t dataSize = 0;
    if (*flags & kRar5HasDataArea) {
      auto size = readVint(header, field);
      if (!size) return 0;
      dataSize = *size;
    }
    if (*type == kRar5EncryptionHeader || *type == kRar5EndHeader) return 0;
    if (*type == kRar5FileHeader) return rar5FileMethod(header, field).value_or(0);
    std::uint64_t step = 4 + sizeFieldLength + *headerSize;
    if (dataSize > archive.size() || step + dataSize > archive.size() - std::min(position, archive.size())) return 0;
    position += step + dataSize;
  }
  return 0;
}

}  // namespace

int readRarMethod(const std::string& path) {
  ArchiveBytes archive(path);
  auto start = archive.readUpTo(0, kRar5Signature.size());
  if (!start) return 0;
  if (start->starts_with(kRar5Signature)) return rar5Method(archive);
  if (start->starts_with(kRar4Signature)) return rar4Method(archive);
  return 0;
}

}  // namespace platform
