// The detail page's composition over values; the page on screen is tested with the
// application (tests/app/CatalogTabTest.cpp).
#include "catalog/BookInfoViewController.h"

#include "platform/Resources.h"

#include <gtest/gtest.h>

namespace {

// The rel is the same for every link because no expectation in these tests depends on it; the
// markup that linkList builds doesn't show it.
CatalogLink link(const std::string& href, const std::string& title) {
  CatalogLink result;
  result.LinkHref = href;
  result.LinkTitle = title;
  result.linkRel = "related";
  return result;
}

TEST(BookInfoViewControllerTest, LinkListUsesTheSnippetForEachPlace) {
  // No links give an empty string, not an empty wrapper element.
  EXPECT_EQ(BookInfoViewController::linkList({}), "");
  // A lone link counts as neither first nor last. It has its own class, and its arrow span stays
  // empty, where longer lists put &nbsp; into it.
  EXPECT_EQ(BookInfoViewController::linkList({link("http://h/a", "A")}),
            "<div class='singlelink link'><a href='http://h/a'><span class='linktext'>A</span>"
            "<span class='linkarrow'></span></a></div>");
  std::string three = BookInfoViewController::linkList({link("http://h/a", "A"), link("http://h/b", "B"),
                                                        link("http://h/c", "C")});
  EXPECT_EQ(three,
            "<div class='firstlink link'><a href='http://h/a'><span class='linktext'>A</span>"
            "<span class='linkarrow'>&nbsp;</span></a></div>"
            "<div class='link'><a href='http://h/b'><span class='linktext'>B</span>"
            "<span class='linkarrow'>&nbsp;</span></a></div>"
            "<div class='lastlink link'><a href='http://h/c'><span class='linktext'>C</span>"
            "<span class='linkarrow'>&nbsp;</span></a></div>");
  // With two links the first and last forms meet and no middle form appears. The 12 is the length
  // of "<div class='", so "firstlink" must open the class attribute of the very first element.
  std::string two = BookInfoViewController::linkList({link("http://h/a", "A"), link("http://h/b", "B")});
  EXPECT_EQ(two.find("firstlink"), 12u);
  EXPECT_NE(two.find("lastlink"), std::string::npos);
  // The closing quote matters: it matches only the middle form, whose class is exactly "link", and
  // not "firstlink link".
  EXPECT_EQ(two.find("<div class='link'>"), std::string::npos);
}

TEST(BookInfoViewControllerTest, FormatValuesAreInsertedLiterally) {
  // Inserted values aren't scanned again. The first value is itself "%@" and stays, and the second
  // keeps its "%%"; only the format's own "%%" shrinks to "%".
  EXPECT_EQ(BookInfoViewController::fillFormat("%@ and %@, 100%%", {"%@", "%d %%"}), "%@ and %d %%, 100%");
  // Placeholders beyond the last value become empty, so both spaces of the format remain after
  // "one".
  EXPECT_EQ(BookInfoViewController::fillFormat("%@ %@ %@", {"one"}), "one  ");
  std::string list = BookInfoViewController::linkList({link("http://h/a", "Save 50%@ now")});
  EXPECT_NE(list.find(">Save 50%@ now<"), std::string::npos);
}

TEST(BookInfoViewControllerTest, FeedTextsAreEscapedTheSummaryStaysHtml) {
  CatalogItem item;
  item.title = "<script>alert(1)</script>";
  item.author = "Tom & \"Jerry\"";
  item.coverUrl = "x' onerror='alert(1)";
  item.content = "<p>Bold <b>summary</b></p>";
  item.otherLinks = {link("javascript:alert('x')", "<img src=x onerror=alert(1)>")};
  // The values go in as title, author, cover, content and links; the bars show where each one
  // ends. Quotes are escaped too, because the cover and the link address may stand inside quoted
  // attributes.
  std::string page = BookInfoViewController::composePage(std::string("%@|%@|%@|%@|%@"), item);
  EXPECT_EQ(page,
            "&lt;script&gt;alert(1)&lt;/script&gt;|Tom &amp; &quot;Jerry&quot;|x&#39; onerror=&#39;alert(1)|"
            "<p>Bold <b>summary</b></p>|<div class='singlelink link'><a href='javascript:alert(&#39;x&#39;)'>"
            "<span class='linktext'>&lt;img src=x onerror=alert(1)&gt;</span><span class='linkarrow'></span></a></div>");
}

TEST(BookInfoViewControllerTest, MissingOrBrokenTemplate) {
  CatalogItem item;
  item.content = "<p>Summary</p>";
  // Without a template the page is empty even though the item has a summary.
  EXPECT_EQ(BookInfoViewController::composePage(std::nullopt, item), "");
  // The byte FF never occurs in UTF-8, so this template can't be used and the summary stands
  // alone, without the template's own text.
  EXPECT_EQ(BookInfoViewController::composePage(std::string("bad \xFF utf-8 %@"), item), "<p>Summary</p>");
}

TEST(BookInfoViewControllerTest, TheTemplateHoldsFivePlaceholders) {
  ASSERT_TRUE(Resources::exists("book-info-template.html"));
  std::string text = Resources::load("book-info-template.html");
  size_t count = 0;
  // Stepping on by 2, the length of "%@", counts each placeholder once.
  for (size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) ++count;
  EXPECT_EQ(count, 5u);
  CatalogItem item;
  item.title = "TITLE1";
  item.author = "AUTHOR2";
  item.coverUrl = "COVER3";
  item.content = "CONTENT4";
  item.otherLinks = {link("HREF5", "LINK5")};
  std::string page = BookInfoViewController::composePage(text, item);
  size_t title = page.find("TITLE1"), author = page.find("AUTHOR2"), cover = page.find("COVER3"),
         content = page.find("CONTENT4"), links = page.find("LINK5");
  // A text that isn't found gives npos, the largest size_t. The rising chain together with the
  // last check against npos therefore proves that all five values are present, not only that they
  // are in order.
  EXPECT_LT(title, author);
  EXPECT_LT(author, cover);
  EXPECT_LT(cover, content);
  EXPECT_LT(content, links);
  EXPECT_NE(links, std::string::npos);
  EXPECT_EQ(page.find("%@"), std::string::npos);
}

TEST(BookInfoViewControllerTest, ClickedUrlIsMatchedToTheExtraLinks) {
  std::vector<CatalogLink> links = {link("http://h/a", "A"), link("http://h/b", "B")};
  // This check stops the test on null because the next line dereferences the result.
  ASSERT_NE(BookInfoViewController::extraLinkFor("http://h/b", links), nullptr);
  EXPECT_EQ(BookInfoViewController::extraLinkFor("http://h/b", links)->LinkTitle, "B");
  EXPECT_EQ(BookInfoViewController::extraLinkFor("http://h/c", links), nullptr);
}

}  // namespace
