// Stateless utilities that every part of Leafwright uses: the folder layout and the paths
// built from a book id, file operations, time stamps and labels, MD5 texts, emptiness tests
// and image resizing. All operations are static, keep no state and may run on any thread.
//
// Base folders: with LEAFWRIGHT_HOME set, $LEAFWRIGHT_HOME/{Documents,Library,Caches};
// otherwise the XDG documents folder + "/Leafwright", $XDG_DATA_HOME/leafwright and
// $XDG_CACHE_HOME/leafwright. None of them carries a trailing separator.
//
// What belongs to a subject above storage is a member of that subject's class in its own
// folder: the settings accessors are AppSettings' (prefs), the font list MyFont's (prefs),
// the user agent ClientIdentity's (catalog). The import helpers below are still defined in
// ingest/BookImporter.cpp until ingest's own class takes them.
#pragma once

#include "platform/Pixbuf.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ScreenSize {
  double width = 0;
  double height = 0;
};

class MiscUtils {
 public:
  // ---- Folders and paths -------------------------------------------------------------
  static std::string getDocumentsPath();
  static std::string getLibraryPath();
  static std::string getCachesPath();
  static std::string getBooksPath();             // Documents + "/Books/"
  static std::string getBackgroundImagePath();   // Documents + "/ReadingBkgImages/"
  static std::string getDatabasePath();          // Library + "/database/"
  static std::string getStagingPath();           // Caches + "/import": copies made for imports

  // Book folder (with trailing separator), package file ("<id>.epub", creates the shard
  // folder) and cover thumbnail of a book id. Empty for an empty id, and for an id that
  // would name something outside the books folder (a separator, NUL, "." or "..").
  static std::string getExtractedBookFilePathById(const std::string& bookId);
  static std::string getBookFileById(const std::string& bookId);
  static std::string getBookThumbFileById(const std::string& bookId);
  // Caches + "/thumbs/" + MD5_32(url); creates the thumbs folder; empty when it cannot.
  static std::string getCachedThumbImagePath(const std::string& url);
  // Removes the book folder and the package file; errors are ignored.
  static void deleteBookFiles(const std::string& bookId);

  // The top-level entries of folder, in listing order. A folder that cannot be read (or
  // stops being readable midway) ends the list instead of throwing.
  static std::vector<std::filesystem::directory_entry> getFolderEntries(const std::string& folder);
  static bool isFileExists(const std::string& path);
  // Fails when the target exists.
  static bool myMoveFile(const std::string& source, const std::string& target);
  // Removes files and whole folders (symbolic links themselves, never their targets).
  static bool myDeleteFile(const std::string& path);
  // Creates the folder with all intermediate folders; true when it exists afterwards.
  static bool createFoler(const std::string& path);
  // Size in bytes, 0 (and the log line "getfilesize error: ...") on failure.
  static int32_t getFileSize(const std::string& path);
  // Last path component without its extension.
  static std::string getFileNameFromPath(const std::string& path);
  // Everything after the first "id=" (the catalog server's books); a URL without one (a
  // standard catalog's book file) gets "url" followed by the MD5 of the URL, so the same URL
  // always names the same book. Empty for an empty URL or an empty id.
  static std::string getIdFromUrl(const std::string& url);
  // Sets the do-not-back-up mark (user extended attribute) on the books folder / an item.
  static bool skipBackupLocalData();
  static bool addSkipBackupAttributeToItemAtURL(const std::string& fileUrl);

  // ---- Time and labels ---------------------------------------------------------------
  static int32_t getCurTimeStamp();
  // "yyyy-MM-dd HH:mm:ss" in the Asia/Shanghai time zone.
  static std::string getTimeStrFromTimeStamp(int32_t timeStamp);
  // A moment as the person reading it counts time: "HH:mm:ss" in zone (empty: the user's
  // own time zone) when it falls on the same day there as now, "yyyy-MM-dd HH:mm:ss" when not.
  static std::string getLocalTimeStr(int32_t timeStamp, int32_t now, const std::string& zone = "");
  static std::string getSizeStr(int32_t bytes);

  // ---- Texts and digests -------------------------------------------------------------
  // True for absent, empty, "(NULL)" and white-space-only texts.
  static bool stringIsEmpty(const std::optional<std::string>& text);
  static bool stringIsEmpty(const char* text);
  // The printf-style text of format and its arguments (the formats the reader's style
  // block and labels are written in: "%f" six decimals, "%d", "%%").
  [[gnu::format(printf, 1, 2)]] static std::string stringWithFormat(const char* format, ...);
  static std::string MD5_32(const std::string& text);
  static std::string MD5_16(const std::string& text);
  static std::string MD5_Sum_char32(const unsigned char* buffer);

  // ---- Images and screen -------------------------------------------------------------
  static ScreenSize getThumSize();  // 54 x 75
  // Decodes an image file; empty (and a log line) when it cannot be read or declares more
  // than Pixbuf::kPixelBudget pixels. With a width and height the image comes out stretched
  // to exactly that size, decoded at that size where the format allows (much faster than
  // decoding a large cover whole, then resizing).
  static Pixbuf loadImage(const std::string& path, int width = -1, int height = -1);
  // Decodes a bundled image (resources/<path>); empty (and a log line) when it cannot.
  static Pixbuf loadResourceImage(const std::string& path);
  static Pixbuf reSizeImage(const Pixbuf& image, int width, int height);
  static Pixbuf scaleImage(const Pixbuf& image, double scale);

  // ---- Settings ----------------------------------------------------------------------
  // The settings file itself (its folder may not exist yet).
  static std::string getSettingsFilePath();
  // The user's most preferred language code ("en", "zh-Hans"), as Lang::currentLanguage().
  static std::string getCurrentLang();
};
