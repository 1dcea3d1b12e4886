#include "prefs/MyFont.h"

#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

// An open font file that closes itself on every return path and reads only whole
// ranges: a range the file does not fully hold counts as missing.
class FontFile {
 public:
  // Non-blocking: a pipe with a font's name would otherwise hold the scan until something
  // wrote into it. Regular files read as before.
  explicit FontFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~FontFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Reads up to length bytes at offset into bytes, which keeps only what was read.
  void readUpTo(uint64_t offset, size_t length, std::vector<uint8_t>& bytes) const {
    bytes.resize(length);
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }

  bool read(uint64_t offset, size_t length, std::vector<uint8_t>& bytes) const {
    readUpTo(offset, length, bytes);
    return bytes.size() == length;
  }

 private:
  int fd_;
};

uint16_t u16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t at) {
  return (static_cast<uint32_t>(u16(bytes, at)) << 16) | u16(bytes, at + 2);
}

// Encoding 0 is the Macintosh Roman character set in the fonts that use it.
std::string decodeSingleByte(const std::vector<uint8_t>& bytes) {
  size_t length = 0;
  while (length < bytes.size() && bytes[length] != 0) ++length;
  gsize written = 0;
  gchar* text = g_convert(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(length), "UTF-8",
                          "MACINTOSH", nullptr, &written, nullptr);
  if (!text) return std::string(reinterpret_cast<const char*>(bytes.data()), length);
  std::string result(text, written);
  g_free(text);
  return result;
}

// UTF-16BE up to the last complete pair; an unpaired surrogate becomes U+FFFD.
std::string decodeUtf16(const std::vector<uint8_t>& bytes) {
  std::string result;
  size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    gunichar c = u16(bytes, 2 * i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      gunichar low = u16(bytes, 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    char utf8[6];
    result.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
  }
  return result;
}

std::optional<std::string> decodeName(uint16_t encodingId, const std::vector<uint8_t>& bytes) {
  if (encodingId == 0) return decodeSingleByte(bytes);
  if (encodingId == 1) return decodeUtf16(bytes);
  return std::nullopt;
}

constexpr size_t kOffsetTableSize = 12;
constexpr size_t kTableRecordSize = 16;
constexpr size_t kNameHeaderSize = 6;
constexpr size_t kNameRecordSize = 12;

}  // namespace

bool MyFont::getFontInfo(const std::string& path) {
  FontFile file(path);
  if (!file.isOpen()) return false;

  std::vector<uint8_t> bytes;
  if (!file.read(0, kOffsetTableSize, bytes)) return false;
  if (u16(bytes, 0) != 1 || u16(bytes, 2) != 0) return false;
  uint16_t tableCount = u16(bytes, 4);

  std::optional<uint32_t> nameOffset;
  for (uint16_t i = 0; i < tableCount && !nameOffset; ++i) {
    if (!file.read(kOffsetTableSize + i * kTableRecordSize, kTableRecordSize, bytes)) return false;
    if (bytes[0] == 'n' && bytes[1] == 'a' && bytes[2] == 'm' && bytes[3] == 'e') nameOffset = u32(bytes, 8);
  }
  if (!nameOffset) return false;

  if (!file.read(*nameOffset, kNameHeaderSize, bytes)) return false;
  uint16_t count = u16(bytes, 2);
  uint64_t storage = static_cast<uint64_t>(*nameOffset) + u16(bytes, 4);
  if (count == 0) return false;

  // All records in one read; a file that ends among them keeps the complete ones.
  std::vector<uint8_t> records, text;
  file.readUpTo(*nameOffset + kNameHeaderSize, count * kNameRecordSize, records);
  bool found = false;
  for (size_t at = 0; at + kNameRecordSize <= records.size(); at += kNameRecordSize) {
    uint16_t encodingId = u16(records, at + 2);
    uint16_t nameId = u16(records, at + 6);
    if (nameId != 1 && nameId != 4) continue;
    if (!file.read(storage + u16(records, at + 10), u16(records, at + 8), text)) break;
    found = true;
    if (nameId == 1) {
      font_family_name = decodeName(encodingId, text);
    } else {
      font_name = decodeName(encodingId, text);
      font_filepath = path;
    }
  }
  return found;
}

// ---- The documents folder's fonts ---------------------------------------------------

std::vector<MyFont> MyFont::getExternalFontList() {
  std::vector<MyFont> fonts;
  std::string folder = MiscUtils::getDocumentsPath();
  for (const std::filesystem::directory_entry& entry : MiscUtils::getFolderEntries(folder)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".ttf" && extension != ".TTF") continue;
    MyFont font;
    std::string path = folder + "/" + entry.path().filename().string();
    font.getFontInfo(path);
    font.font_filepath = path;
    font.friendly_name = font.font_family_name ? Lang::get(*font.font_family_name) : "";
    fonts.push_back(std::move(font));
  }
  return fonts;
}
