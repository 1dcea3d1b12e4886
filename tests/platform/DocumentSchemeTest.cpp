// Document addresses over values: hosts, escaping, and which paths stay inside a folder.
#include "TestSupport.h"
#include "platform/DocumentScheme.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// The host is a "b" followed by two hex digits for each byte of the id: "17" is the bytes 31 and
// 37, giving b3137, and in "a/B" even the slash becomes 2f. url() escapes the space and the # but
// keeps the slash between segments, and relativePath() undoes this, so the two must change
// together.
TEST(DocumentSchemeRules, HostsAndAddresses) {
  EXPECT_EQ(DocumentScheme::hostFor("17"), "b3137");
  EXPECT_EQ(DocumentScheme::hostFor("a/B"), "b612f42");
  EXPECT_EQ(DocumentScheme::url("b31", "Text/ch 1#.xhtml"), "leafwright-book://b31/Text/ch%201%23.xhtml");
  EXPECT_EQ(DocumentScheme::relativePath(DocumentScheme::url("b31", "Text/ch 1#.xhtml"), "b31"), "Text/ch 1#.xhtml");
}

// Scheme and host match in either case, a query or fragment is dropped, and doubled slashes
// collapse. A refusal looks at the decoded text: %2e%2E is turned down just like "..", and so is
// an escaped slash, backslash or NUL.
TEST(DocumentSchemeRules, OnlyPathsThatStayInsideTheFolder) {
  const struct {
    const char* url;
    const char* relative;  // nullptr: refused
  } cases[] = {{"leafwright-book://b31/a/b.png", "a/b.png"},
               {"LEAFWRIGHT-BOOK://B31/a/b.png?x=1#y", "a/b.png"},
               {"leafwright-book://b31//a//b.png", "a/b.png"},
               {"leafwright-book://b31/a/%C3%A9.png", "a/\xC3\xA9.png"},
               {"leafwright-book://b31/a/../b.png", nullptr},
               {"leafwright-book://b31/a/%2e%2E/b.png", nullptr},
               {"leafwright-book://b31/./b.png", nullptr},
               {"leafwright-book://b31/a%2Fb.png", nullptr},
               {"leafwright-book://b31/a%5Cb.png", nullptr},
               {"leafwright-book://b31/a%00.png", nullptr},
               {"leafwright-book://b32/a/b.png", nullptr},
               {"leafwright-book://b31x/a.png", nullptr},
               {"leafwright-book://b31/", nullptr},
               {"file:///b31/a.png", nullptr},
               {"http://b31/a.png", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    std::optional<std::string> relative = DocumentScheme::relativePath(c.url, "b31");
    // The message that dereferences the optional is built only when the expectation fails, that
    // is, when a value is present.
    if (c.relative)
      EXPECT_EQ(relative.value_or("(refused)"), c.relative) << c.url;
    else
      EXPECT_FALSE(relative) << c.url << " gave " << *relative;
  }
}

TEST(DocumentSchemeRules, FilesResolveInsideTheFolderOnly) {
  TempHome home;
  const std::string folder = home.path() + "/book";
  fs::create_directories(folder + "/a");
  writeFile(folder + "/a/b.png", "b");
  writeFile(home.path() + "/secret", "s");
  // Links are followed before the containment check: alias is answered with the path of its
  // target, while out is refused although its own name lies inside the folder.
  fs::create_symlink(home.path() + "/secret", folder + "/out");
  fs::create_symlink(folder + "/a/b.png", folder + "/alias");
  EXPECT_EQ(DocumentScheme::fileFor("leafwright-book://b31/a/b.png", "b31", folder), folder + "/a/b.png");
  EXPECT_EQ(DocumentScheme::fileFor("leafwright-book://b31/alias", "b31", folder), folder + "/a/b.png");
  EXPECT_FALSE(DocumentScheme::fileFor("leafwright-book://b31/out", "b31", folder)) << "a link leading out";
  EXPECT_FALSE(DocumentScheme::fileFor("leafwright-book://b31/a", "b31", folder)) << "a folder";
  EXPECT_FALSE(DocumentScheme::fileFor("leafwright-book://b31/missing", "b31", folder));
  EXPECT_FALSE(DocumentScheme::fileFor("leafwright-book://b31/a/b.png", "b31", ""));
  // A trailing slash on the folder makes no difference. The match must end at a separator:
  // "book2/a.png" begins with the text "book" but lies in another folder.
  EXPECT_EQ(DocumentScheme::relativeTo(folder + "/", folder + "/a/b.png"), "a/b.png");
  EXPECT_EQ(DocumentScheme::relativeTo(folder, folder + "/a/b.png"), "a/b.png");
  EXPECT_FALSE(DocumentScheme::relativeTo(folder, folder + "2/a.png"));
  EXPECT_FALSE(DocumentScheme::relativeTo(folder, folder));
}
