/*
 * Checks the MiscUtils helpers against fixed expectations: book paths derived from ids, ids taken
 * from URLs, text labels, digests, file operations, an extended attribute and image scaling.
 * Expected paths are built from home.path(), so the tests rely on the helpers resolving their
 * folders beneath the fixture's home. Inputs and expected results often sit in a table that one
 * loop walks, with the input added to the failure message. Several tests depend on the order of
 * their checks, because some path helpers create folders as a side effect.
 */
#include "storage/MiscUtils.h"

#include "TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A new fixture object is constructed for each test, so each has a home of its own, in place
// before SetUp runs.
class MiscUtilsTest : public ::testing::Test {
 protected:
  // The last argument overwrites a LANGUAGE inherited from the caller, so the setting of the
  // machine cannot reach the tests.
  void SetUp() override { setenv("LANGUAGE", "en", 1); }
  TempHome home;
};

TEST_F(MiscUtilsTest, BookPathsUseTheLastCharacterAsShard) {
  std::string books = home.path() + "/Documents/Books/";
  EXPECT_EQ(MiscUtils::getBooksPath(), books);
  EXPECT_EQ(MiscUtils::getExtractedBookFilePathById("7"), books + "7/7/");
  EXPECT_EQ(MiscUtils::getBookThumbFileById("1700000000"), books + "0/1700000000/thumb");
  // This must come before the getBookFileById call below: asking for the extracted folder leaves
  // the disk alone, while asking for the package path is expected to create the shard folder.
  EXPECT_FALSE(fs::exists(books + "7"));
  EXPECT_EQ(MiscUtils::getBookFileById("7"), books + "7/7.epub");
  EXPECT_TRUE(fs::is_directory(books + "7"));
}

TEST_F(MiscUtilsTest, IdsThatNameAnotherPlaceGiveNoPath) {
  // The explicit length 3 keeps the embedded zero byte; built from the bare literal, the string
  // would end at "a" and be an acceptable id.
  const std::string ids[] = {"", "(NULL)", "   \n", ".", "..", "../../x", "a/b", "a\\b", std::string("a\0b", 3)};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(MiscUtils::getExtractedBookFilePathById(id), "");
    EXPECT_EQ(MiscUtils::getBookFileById(id), "");
    EXPECT_EQ(MiscUtils::getBookThumbFileById(id), "");
    // A rejected id must make deletion do nothing, since an empty or ".." id joined to a path
    // would name a whole folder of books or its parent.
    MiscUtils::deleteBookFiles(id);
  }
  // None of the calls above may have created the books folder either.
  EXPECT_FALSE(fs::exists(home.path() + "/Documents/Books"));
}

TEST_F(MiscUtilsTest, DeleteBookFilesRemovesFolderAndPackageOnly) {
  std::string folder = MiscUtils::getExtractedBookFilePathById("42");
  ASSERT_TRUE(writeFile(folder + "OEBPS/a.html", "x"));
  ASSERT_TRUE(writeFile(MiscUtils::getBookFileById("42"), "zip"));
  // Ids 42 and 142 share shard 2, so removing the whole shard, or matching on the end of the name,
  // would be caught here.
  ASSERT_TRUE(writeFile(MiscUtils::getBookFileById("142"), "other book"));
  MiscUtils::deleteBookFiles("42");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(MiscUtils::getBooksPath() + "2/42.epub"));
  EXPECT_TRUE(fs::exists(MiscUtils::getBooksPath() + "2/142.epub"));
}

TEST_F(MiscUtilsTest, IdFromUrlIsEverythingAfterTheFirstId) {
  // Matching is on the plain text "id=", even inside another parameter's name: "bookid=7&id=9" is
  // cut after "bookid=" and gives "7&id=9". Later parameters are kept, and an empty URL stays
  // empty instead of getting a digest.
  const std::pair<const char*, const char*> cases[] = {
      {"http://x/get?id=12&fmt=epub", "12&fmt=epub"},
      {"http://x/get?bookid=7&id=9", "7&id=9"},
      {"", ""},
      {"http://x/get?id=", ""},
  };
  for (auto [url, id] : cases) EXPECT_EQ(MiscUtils::getIdFromUrl(url), id) << url;
}

TEST_F(MiscUtilsTest, AUrlWithoutAnIdNamesItsBookByItsDigest) {
  const std::string id = MiscUtils::getIdFromUrl("http://x/books/12.epub");
  EXPECT_EQ(id, "url" + MiscUtils::MD5_32("http://x/books/12.epub"));
  EXPECT_EQ(MiscUtils::getIdFromUrl("http://x/books/12.epub"), id);
  EXPECT_NE(MiscUtils::getIdFromUrl("http://x/books/13.epub"), id);
  // The generated id must also pass the id checks of the path helpers, or such a book could not be
  // stored.
  EXPECT_FALSE(MiscUtils::getExtractedBookFilePathById(id).empty());
}

TEST_F(MiscUtilsTest, SizeLabels) {
  // The unit changes exactly at 1048576 and 1073741824, and rounding comes after that choice:
  // 1048575 / 1024 is 1023.999, shown as "1024.00K" and not as "1.00M". Negative sizes stay in K.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0.00K"},           {512, "0.50K"},        {1048575, "1024.00K"},       {1048576, "1.00M"},
      {1073741823, "1024.00M"}, {1073741824, "1.00G"}, {2147483647, "2.00G"}, {-2048, "-2.00K"},
  };
  for (auto [bytes, label] : cases) EXPECT_EQ(MiscUtils::getSizeStr(bytes), label) << bytes;
}

TEST_F(MiscUtilsTest, TimeTextIsInShanghaiTime) {
  EXPECT_EQ(MiscUtils::getTimeStrFromTimeStamp(0), "1970-01-01 08:00:00");
  // In UTC this moment is 22:13:20 on 14 November; eight hours more move it to the next day, so
  // the date has to shift along with the hour.
  EXPECT_EQ(MiscUtils::getTimeStrFromTimeStamp(1700000000), "2023-11-15 06:13:20");
}

TEST_F(MiscUtilsTest, Emptiness) {
  EXPECT_TRUE(MiscUtils::stringIsEmpty(std::nullopt));
  EXPECT_TRUE(MiscUtils::stringIsEmpty(static_cast<const char*>(nullptr)));
  // The last text is U+3000, the ideographic space, in UTF-8, so blankness is not limited to ASCII
  // white space.
  for (const char* text : {"", "(NULL)", "   \n", "\t\r\n", "\xe3\x80\x80"}) EXPECT_TRUE(MiscUtils::stringIsEmpty(text)) << text;
  // "(NULL)" counts as empty only as an exact match: a trailing space or lower case makes it
  // ordinary text.
  for (const char* text : {"0", " a ", "(NULL) ", "(null)"}) EXPECT_FALSE(MiscUtils::stringIsEmpty(text)) << text;
}

TEST_F(MiscUtilsTest, Md5Texts) {
  EXPECT_EQ(MiscUtils::MD5_32("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(MiscUtils::MD5_32(""), "D41D8CD98F00B204E9800998ECF8427E");
  // Text input ends at its first zero byte, so only "abc" of these seven bytes is digested.
  EXPECT_EQ(MiscUtils::MD5_32(std::string("abc\0def", 7)), MiscUtils::MD5_32("abc"));
  for (const char* text : {"abc", "http://example.org/a.png", "汉字"})
    EXPECT_EQ(MiscUtils::MD5_16(text), MiscUtils::MD5_32(text).substr(8, 16));
  unsigned char buffer[40];
  // The zero at index 5 and the eight bytes past 32 test both ends: equal digests show that
  // nothing after byte 32 counts, and the difference from "aaaaa" shows that a zero does not end a
  // raw buffer.
  for (int i = 0; i < 40; ++i) buffer[i] = static_cast<unsigned char>(i == 5 ? 0 : 'a');
  unsigned char same[32];
  std::copy(buffer, buffer + 32, same);
  EXPECT_EQ(MiscUtils::MD5_Sum_char32(buffer), MiscUtils::MD5_Sum_char32(same));
  EXPECT_NE(MiscUtils::MD5_Sum_char32(buffer), MiscUtils::MD5_32("aaaaa"));
}

TEST_F(MiscUtilsTest, CachedThumbPathIsStablePerUrl) {
  std::string first = MiscUtils::getCachedThumbImagePath("http://x/a.png");
  EXPECT_EQ(first, home.path() + "/Caches/thumbs/" + MiscUtils::MD5_32("http://x/a.png"));
  // The folder has to exist once a path was asked for, so a caller can write the file directly.
  EXPECT_TRUE(fs::is_directory(home.path() + "/Caches/thumbs"));
  EXPECT_EQ(MiscUtils::getCachedThumbImagePath("http://x/a.png"), first);
  EXPECT_NE(MiscUtils::getCachedThumbImagePath("http://x/b.png"), first);
}

TEST_F(MiscUtilsTest, FileOperations) {
  std::string a = home.path() + "/a.txt", b = home.path() + "/b.txt";
  ASSERT_TRUE(writeFile(a, "hello"));
  EXPECT_EQ(MiscUtils::getFileSize(a), 5);
  ASSERT_TRUE(writeFile(b, "taken"));
  // A move never replaces an existing target. The same move succeeds below once b is deleted.
  EXPECT_FALSE(MiscUtils::myMoveFile(a, b));
  EXPECT_EQ(readFile(b), "taken");
  ASSERT_TRUE(MiscUtils::myDeleteFile(b));
  EXPECT_TRUE(MiscUtils::myMoveFile(a, b));
  EXPECT_FALSE(MiscUtils::isFileExists(a));
  EXPECT_EQ(readFile(b), "hello");

  EXPECT_TRUE(MiscUtils::createFoler(home.path() + "/x/y/z"));
  // A folder that already exists counts as success, but a path that runs through a regular file
  // does not.
  EXPECT_TRUE(MiscUtils::createFoler(home.path() + "/x/y/z"));
  EXPECT_FALSE(MiscUtils::createFoler(b + "/inside-a-file"));
  // Deletion is recursive, as x still holds y/z; a second attempt reports that nothing was there.
  EXPECT_TRUE(MiscUtils::myDeleteFile(home.path() + "/x"));
  EXPECT_FALSE(MiscUtils::myDeleteFile(home.path() + "/x"));

  LogCapture log;
  // A missing file has size 0, the same as an empty one, so only the log line tells them apart.
  EXPECT_EQ(MiscUtils::getFileSize(home.path() + "/missing"), 0);
  EXPECT_TRUE(log.contains("getfilesize error: "));
}

TEST_F(MiscUtilsTest, DeletingALinkKeepsItsTarget) {
  std::string target = home.path() + "/keep/file.txt";
  ASSERT_TRUE(writeFile(target, "keep"));
  fs::create_directory_symlink(home.path() + "/keep", home.path() + "/link");
  // Only the link may go. Following it into the folder would delete the user's file behind it.
  EXPECT_TRUE(MiscUtils::myDeleteFile(home.path() + "/link"));
  EXPECT_EQ(readFile(target), "keep");
}

TEST_F(MiscUtilsTest, FileNameWithoutExtension) {
  // Only the last extension is dropped, a trailing slash is ignored, and the leading dot of
  // ".hidden" does not start an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/1700000000.epub", "1700000000"}, {"book.tar.gz", "book.tar"}, {"/a/b/noext", "noext"},
      {"/a/b/folder/", "folder"},             {"", ""},                    {"/a/.hidden", ".hidden"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(MiscUtils::getFileNameFromPath(path), name) << path;
}

TEST_F(MiscUtilsTest, SkipBackupMarkIsOneByteOfOne) {
  ASSERT_TRUE(MiscUtils::createFoler(MiscUtils::getBooksPath()));
  unsigned char probe = 1;
  // Tries a harmless attribute first, which needs the folder to exist. Only ENOTSUP skips the
  // test; after another error it goes on.
  if (setxattr(MiscUtils::getBooksPath().c_str(), "user.probe", &probe, 1, 0) != 0 && errno == ENOTSUP)
    GTEST_SKIP() << "no user extended attributes on this file system";
  ASSERT_TRUE(MiscUtils::skipBackupLocalData());
  // The buffer is larger than the one byte expected, so a longer value cannot pass as length 1.
  unsigned char value[4] = {0};
  ASSERT_EQ(getxattr(MiscUtils::getBooksPath().c_str(), "user.com.apple.MobileBackup", value, sizeof value), 1);
  EXPECT_EQ(value[0], 1);
  EXPECT_FALSE(MiscUtils::addSkipBackupAttributeToItemAtURL("file://" + home.path() + "/missing"));
}

TEST_F(MiscUtilsTest, ImagesAreResizedExactly) {
  GdkPixbuf* raw = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
  gdk_pixbuf_fill(raw, 0xff0000ff);
  std::string path = home.path() + "/cover.png";
  ASSERT_TRUE(gdk_pixbuf_save(raw, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(raw);

  Pixbuf image = MiscUtils::loadImage(path);
  ASSERT_TRUE(image);
  // Keeping the 3:2 shape would give 54 by 36, so this size shows that the image is stretched to
  // exactly what was asked.
  Pixbuf thumb = MiscUtils::reSizeImage(image, 54, 75);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb.width(), 54);
  EXPECT_EQ(thumb.height(), 75);
  Pixbuf half = MiscUtils::scaleImage(image, 0.5);
  EXPECT_EQ(half.width(), 150);
  EXPECT_EQ(half.height(), 100);
  EXPECT_FALSE(MiscUtils::loadImage(home.path() + "/missing.png"));
  // An empty image gives an empty result.
  EXPECT_FALSE(MiscUtils::reSizeImage({}, 54, 75));
}

}  // namespace
