/*
 * Gathers path building, file operations, time and size labels, digests and image helpers as
 * static functions. Paths grow in layers: a base folder comes from the environment or the XDG
 * defaults, the books folder hangs below it, and a checked book id picks a shard folder and a name
 * inside that. File operations use error codes, so a failing file system shows up as false, an
 * empty text, a zero or a shorter list. The digest helpers also feed the path side, because cached
 * thumbnails and books without an id in their URL are named by MD5.
 */
#include "storage/MiscUtils.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// An empty result tells the caller to use its XDG default; a variable that is set but empty counts
// as unset.
std::string homeSubfolder(const char* name) {
  const char* home = g_getenv("LEAFWRIGHT_HOME");
  if (home && *home) return std::string(home) + "/" + name;
  return "";
}

// A book id becomes a folder and file name under the books folder: anything that would let
// it name another place (ids come from catalog URLs too) gives no path at all.
bool isSafeBookId(const std::string& bookId) {
  // Runs first because shardFolder() calls back() on the id, which is undefined for an empty
  // string. It also refuses blank ids and the text "(NULL)".
  if (MiscUtils::stringIsEmpty(bookId)) return false;
  if (bookId == "." || bookId == "..") return false;
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
  // string would stop before it.
  return bookId.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Spreads books over subfolders named by the last byte of the id: "book42" goes to Books/2/. The
// id must have passed isSafeBookId().
std::string shardFolder(const std::string& bookId) {
  return MiscUtils::getBooksPath() + bookId.back() + "/";
}

// Linux lets ordinary processes set extended attributes on their own files only under the "user."
// prefix.
const char* const kBackupAttribute = "user.com.apple.MobileBackup";

}  // namespace

std::string MiscUtils::getDocumentsPath() {
  std::string path = homeSubfolder("Documents");
  if (!path.empty()) return path;
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // GLib returns null when no documents folder is configured, so the home folder stands in for it.
  std::string base = documents ? documents : std::string(g_get_home_dir()) + "/Documents";
  return base + "/Leafwright";
}

std::string MiscUtils::getLibraryPath() {
  std::string path = homeSubfolder("Library");
  return path.empty() ? std::string(g_get_user_data_dir()) + "/leafwright" : path;
}

std::string MiscUtils::getCachesPath() {
  std::string path = homeSubfolder("Caches");
  return path.empty() ? std::string(g_get_user_cache_dir()) + "/leafwright" : path;
}

std::string MiscUtils::getBooksPath() { return getDocumentsPath() + "/Books/"; }

std::string MiscUtils::getBackgroundImagePath() { return getDocumentsPath() + "/ReadingBkgImages/"; }

std::string MiscUtils::getDatabasePath() { return getLibraryPath() + "/database/"; }

std::string MiscUtils::getStagingPath() { return getCachesPath() + "/import"; }

std::string MiscUtils::getExtractedBookFilePathById(const std::string& bookId) {
  if (!isSafeBookId(bookId)) return "";
  return shardFolder(bookId) + bookId + "/";
}

std::string MiscUtils::getBookFileById(const std::string& bookId) {
  if (!isSafeBookId(bookId)) return "";
  // Only the shard folder is made, so a caller can write the package at once; for "book42" the
  // result ends in Books/2/book42.epub.
  if (!createFoler(shardFolder(bookId))) return "";
  return shardFolder(bookId) + bookId + ".epub";
}

std::string MiscUtils::getBookThumbFileById(const std::string& bookId) {
  if (!isSafeBookId(bookId)) return "";
  // Lies inside the extracted book folder, so deleteBookFiles() removes the thumbnail along with
  // it. Nothing is created here.
  return shardFolder(bookId) + bookId + "/thumb";
}

std::string MiscUtils::getCachedThumbImagePath(const std::string& url) {
  std::string folder = getCachesPath() + "/thumbs/";
  if (!createFoler(folder)) return "";
  return folder + MD5_32(url);
}

void MiscUtils::deleteBookFiles(const std::string& bookId) {
  std::string folder = getExtractedBookFilePathById(bookId);
  // An empty path means the id was refused; leaving here also keeps shardFolder() below from
  // seeing an empty id.
  if (folder.empty()) return;
  myDeleteFile(folder);
  myDeleteFile(shardFolder(bookId) + bookId + ".epub");
}

std::vector<fs::directory_entry> MiscUtils::getFolderEntries(const std::string& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error), end;
  // A failed open or increment sets error, which ends the loop with the entries gathered so far.
  for (; !error && it != end; it.increment(error)) entries.push_back(*it);
  return entries;
}

bool MiscUtils::isFileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing: myDeleteFile()
  // can remove it and myMoveFile() will not take its name.
  return lstat(path.c_str(), &info) == 0;
}

bool MiscUtils::myMoveFile(const std::string& source, const std::string& target) {
  if (source.empty() || target.empty() || isFileExists(target) || !isFileExists(source)) return false;
  // No-replace rename: two importers racing for one target never overwrite each other.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a move between file systems goes on to the copy; any other failure, such as a target that
  // has just appeared, leaves the source where it was.
  if (errno != EXDEV) return false;
  std::error_code error;
  // Across file systems rename fails; copy then remove, like a platform move does.
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    // Clears away a partial copy. This call overwrites error, so the result is a plain false and
    // not taken from it.
    fs::remove_all(target, error);
    return false;
  }
  fs::remove_all(source, error);
  return true;
}

bool MiscUtils::myDeleteFile(const std::string& path) {
  if (!isFileExists(path)) return false;
  std::error_code error;
  fs::remove_all(path, error);
  return !error;
}

bool MiscUtils::createFoler(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  fs::create_directories(path, error);
  // create_directories returns false for a folder that already exists, so the state on disk
  // decides. A regular file at this path gives false.
  return fs::is_directory(path, error);
}

int32_t MiscUtils::getFileSize(const std::string& path) {
  struct stat info;
  // stat follows links, so a link reports the size of its target. A result of 0 stands for an
  // empty file as well as a failure.
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    logLine("getfilesize error: %s (%s)", path.empty() ? "empty path" : strerror(errno), path.c_str());
    return 0;
  }
  return static_cast<int32_t>(info.st_size);
}

std::string MiscUtils::getFileNameFromPath(const std::string& path) {
  if (path.empty()) return "";
  // Trailing slashes go first, so that "/a/book.epub/" still yields "book" and not an empty name.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  std::string::size_type dot = name.find_last_of('.');
  // Only the last extension is cut: "a.tar.gz" becomes "a.tar". A leading dot is no extension, so
  // ".epub" stays whole.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

std::string MiscUtils::getIdFromUrl(const std::string& url) {
  std::string::size_type at = url.find("id=");
  // "book?id=42" gives "42". When "id=" ends the URL, at + 3 equals its length, which substr
  // accepts and answers with an empty text.
  if (at != std::string::npos) return url.substr(at + 3);
  return url.empty() ? "" : "url" + MD5_32(url);
}

bool MiscUtils::addSkipBackupAttributeToItemAtURL(const std::string& fileUrl) {
  char* path = g_filename_from_uri(fileUrl.c_str(), nullptr, nullptr);
  // GLib returns null for anything but a file URI, so a plain path is accepted too and used as it
  // stands.
  std::string target = path ? path : fileUrl;
  g_free(path);
  const unsigned char value = 1;
  // Flags of 0 create the attribute or replace it, so marking an item again succeeds. File systems
  // without user attributes end up in the log line.
  if (setxattr(target.c_str(), kBackupAttribute, &value, 1, 0) != 0) {
    logLine("skip backup attribute failed on %s: %s", target.c_str(), strerror(errno));
    return false;
  }
  return true;
}

bool MiscUtils::skipBackupLocalData() {
  std::string books = getBooksPath();
  // The attribute needs an existing item, so the folder is made before it is marked.
  if (!createFoler(books)) return false;
  char* uri = g_filename_to_uri(books.c_str(), nullptr, nullptr);
  // The URI is null when the books path is not absolute, as with a relative LEAFWRIGHT_HOME; the
  // result is then false.
  bool ok = uri && addSkipBackupAttributeToItemAtURL(uri);
  g_free(uri);
  return ok;
}

int32_t MiscUtils::getCurTimeStamp() { return static_cast<int32_t>(g_get_real_time() / G_USEC_PER_SEC); }

std::string MiscUtils::getTimeStrFromTimeStamp(int32_t timeStamp) {
  GTimeZone* zone = g_time_zone_new_identifier("Asia/Shanghai");
  // Without tzdata the fixed offset of that zone (no daylight saving since 1991) is used.
  if (!zone) zone = g_time_zone_new_offset(8 * 3600);
  // Each GLib object made here is a separate reference and has its own unref below. A time stamp
  // of 0 comes out as "1970-01-01 08:00:00".
  GDateTime* utc = g_date_time_new_from_unix_utc(timeStamp);
  GDateTime* local = g_date_time_to_timezone(utc, zone);
  char* text = g_date_time_format(local, "%Y-%m-%d %H:%M:%S");
  std::string result = text ? text : "";
  g_free(text);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  g_time_zone_unref(zone);
  return result;
}

std::string MiscUtils::getLocalTimeStr(int32_t timeStamp, int32_t now, const std::string& zone) {
  GTimeZone* timeZone = zone.empty() ? g_time_zone_new_local() : g_time_zone_new_identifier(zone.c_str());
  // An unknown zone name gives null and falls back to UTC, not to the user's own zone.
  if (!timeZone) timeZone = g_time_zone_new_utc();
  GDateTime* at = g_date_time_new_from_unix_utc(timeStamp);
  GDateTime* today = g_date_time_new_from_unix_utc(now);
  GDateTime* localAt = g_date_time_to_timezone(at, timeZone);
  GDateTime* localToday = g_date_time_to_timezone(today, timeZone);
  int year = 0, month = 0, day = 0, todayYear = 0, todayMonth = 0, todayDay = 0;
  g_date_time_get_ymd(localAt, &year, &month, &day);
  g_date_time_get_ymd(localToday, &todayYear, &todayMonth, &todayDay);
  // Days are compared in the chosen zone, not by elapsed time. In Asia/Shanghai, 57599 is 23:59:59
  // and 57600 is already the next day, so one second apart still gives the full date.
  bool sameDay = year == todayYear && month == todayMonth && day == todayDay;
  char* text = g_date_time_format(localAt, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
  std::string result = text ? text : "";
  g_free(text);
  g_date_time_unref(localToday);
  g_date_time_unref(localAt);
  g_date_time_unref(today);
  g_date_time_unref(at);
  g_time_zone_unref(timeZone);
  return result;
}

// K is the smallest unit, so 512 gives "0.50K". The unit is chosen before rounding: 1048575 is
// still below the M limit and prints as "1024.00K".
std::string MiscUtils::getSizeStr(int32_t bytes) {
  const char* unit = "%.2fK";
  float factor = 1.0f / 1024.0f;
  if (bytes >= 1073741824) {
    unit = "%.2fG";
    factor = 1.0f / 1073741824.0f;
  } else if (bytes >= 1048576) {
    unit = "%.2fM";
    factor = 1.0f / 1048576.0f;
  }
  float value = static_cast<float>(bytes) * factor;
  char text[64];
  g_snprintf(text, sizeof text, unit, static_cast<double>(value));
  return text;
}

std::string MiscUtils::stringWithFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so the first pass works on a copy and leaves args for the
  // second.
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing NUL. A negative
  // length, meaning a format error, gives an empty text.
  if (length > 0) vsnprintf(result.data(), result.size() + 1, format, args);
  va_end(args);
  return result;
}

bool MiscUtils::stringIsEmpty(const char* text) {
  if (!text || !*text) return true;
  if (strcmp(text, "(NULL)") == 0) return true;
  for (const char* p = text; *p; p = g_utf8_next_char(p)) {
    // Validated before the loop steps on, since g_utf8_next_char trusts the lead byte. Broken or
    // cut-off UTF-8 counts as content, so such a text is not empty.
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!g_unichar_isspace(c) && c != 0x85 && c != 0x2028 && c != 0x2029) return false;
  }
  return true;
}

bool MiscUtils::stringIsEmpty(const std::optional<std::string>& text) {
  return !text || stringIsEmpty(text->c_str());
}

namespace {
// The hex text belongs to the checksum and must be copied before the free. Upper case is part of
// the result: thumbnail names and URL-based book ids contain it, so changing it would orphan
// existing files.
std::string md5Hex(const unsigned char* data, size_t length) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
  g_checksum_update(checksum, data, length);
  std::string hex = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  for (char& c : hex) c = g_ascii_toupper(c);
  return hex;
}
}  // namespace

std::string MiscUtils::MD5_32(const std::string& text) {
  // Hashes up to the first NUL, so anything after an embedded NUL has no effect on the digest.
  return md5Hex(reinterpret_cast<const unsigned char*>(text.c_str()), strlen(text.c_str()));
}

// The middle 16 of the 32 hex digits, leaving out 8 at each end.
std::string MiscUtils::MD5_16(const std::string& text) { return MD5_32(text).substr(8, 16); }

// Reads exactly 32 bytes, zeros included, so the buffer must hold at least that many; it needs no
// terminator.
std::string MiscUtils::MD5_Sum_char32(const unsigned char* buffer) { return md5Hex(buffer, 32); }

ScreenSize MiscUtils::getThumSize() { return {54, 75}; }

Pixbuf MiscUtils::loadImage(const std::string& path, int width, int height) {
  Pixbuf::Fit fit;
  // Both sizes must be positive; with just one given, the default fit is used.
  if (width > 0 && height > 0) fit = {width, height, true};
  return Pixbuf::load(path, fit);
}

Pixbuf MiscUtils::loadResourceImage(const std::string& path) {
  // Must come before the lookup, which finds only registered resources.
  Resources::ensureRegistered();
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(Resources::resourcePath(path).c_str(), &error);
  if (!pixbuf) {
    logLine("cannot decode the bundled image %s: %s", path.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
    return {};
  }
  return Pixbuf::adopt(pixbuf);
}

Pixbuf MiscUtils::reSizeImage(const Pixbuf& image, int width, int height) { return image.scaled(width, height); }

Pixbuf MiscUtils::scaleImage(const Pixbuf& image, double scale) {
  if (!image) return {};
  // Fractions are cut off, not rounded: 54 x 75 at a scale of 0.5 becomes 27 x 37.
  int width = static_cast<int>(image.width() * scale);
  int height = static_cast<int>(image.height() * scale);
  return reSizeImage(image, width, height);
}

std::string MiscUtils::getSettingsFilePath() { return getLibraryPath() + "/Preferences/settings.json"; }

std::string MiscUtils::getCurrentLang() { return Lang::currentLanguage(); }
