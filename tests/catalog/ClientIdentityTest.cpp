/*
 * Checks how the program identifies itself to the catalog server: a user agent that ends in a
 * token made from the time, and a language header. The tests first pin down the token, whose first
 * half changes with the minute and second half with the second, and then pass whole header sets to
 * the test server's own check. That check takes the current time as an argument, so token and
 * clock have to come from the same time base.
 */
#include "catalog/ClientIdentity.h"

#include "TestCatalogServer.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(ClientIdentityTest, UserAgentHasEightFieldsEndingInTheToken) {
  std::string userAgent = ClientIdentity::getUserAgent();
  // Split at the slashes this gives eight fields, the seventh being empty because of the double
  // slash. The token is 32 upper-case hexadecimal digits.
  static const std::regex kForm("^Leafwright/[^/]+/[^/]+/[^/]+/guid/[^/]+//[0-9A-F]{32}$");
  EXPECT_TRUE(std::regex_match(userAgent, kForm)) << userAgent;
  EXPECT_NE(userAgent.find("/" LEAFWRIGHT_VERSION "/"), std::string::npos) << userAgent;
  EXPECT_EQ(userAgent.find('\n'), std::string::npos);
}

TEST(ClientIdentityTest, TokenIsFixedWithinASecond) {
  const int64_t t = 1766050000;  // a whole minute plus 40 s
  EXPECT_EQ(ClientIdentity::getClientToken(t), ClientIdentity::getClientToken(t));
  EXPECT_NE(ClientIdentity::getClientToken(t), ClientIdentity::getClientToken(t + 1));
}

TEST(ClientIdentityTest, FirstHalfFollowsTheMinuteSecondHalfTheSecond) {
  const int64_t minute = 1766049960;  // second 0 of a minute
  std::set<std::string> firstHalves, secondHalves;
  // Walks through one whole minute, so the sets must end with 1 first half and 60 different second
  // halves.
  for (int64_t t = minute; t < minute + 60; ++t) {
    std::string token = ClientIdentity::getClientToken(t);
    ASSERT_EQ(token.size(), 32u);
    firstHalves.insert(token.substr(0, 16));
    secondHalves.insert(token.substr(16));
    // The same second of the next minute repeats the second half, not the first.
    std::string nextMinute = ClientIdentity::getClientToken(t + 60);
    EXPECT_EQ(nextMinute.substr(16), token.substr(16));
    EXPECT_NE(nextMinute.substr(0, 16), token.substr(0, 16));
  }
  EXPECT_EQ(firstHalves.size(), 1u);
  EXPECT_EQ(secondHalves.size(), 60u);
}

TEST(ClientIdentityTest, IdentityHeadersCarryUserAgentAndLanguage) {
  setenv("LANGUAGE", "zh_CN", 1);
  HttpHeaders headers = ClientIdentity::getIdentityHeaders();
  // Cleared before the first check, because a failing ASSERT leaves the function and would keep
  // the language set for later tests.
  unsetenv("LANGUAGE");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].first, "User-Agent");
  EXPECT_EQ(headers[1].first, "Reader-Accept-Language");
  EXPECT_EQ(headers[1].second, "zh-Hans");
  EXPECT_TRUE(TestCatalogServer::isValidIdentity(headers, g_get_real_time() / G_USEC_PER_SEC));
}

TEST(ClientIdentityTest, ServerRefusesStaleOrForgedTokens) {
  const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  auto headersWith = [](const std::string& token) {
    return HttpHeaders{{"User-Agent", "Leafwright/1/Linux/6/guid/PC//" + token}, {"Reader-Accept-Language", "en"}};
  };
  // A token 5 seconds old is accepted and one 600 seconds old is not, so a small difference in
  // time is tolerated. The row after these has the right length and digits but belongs to no
  // recent time.
  EXPECT_TRUE(TestCatalogServer::isValidIdentity(headersWith(ClientIdentity::getClientToken(now - 5)), now));
  EXPECT_FALSE(TestCatalogServer::isValidIdentity(headersWith(ClientIdentity::getClientToken(now - 600)), now));
  EXPECT_FALSE(TestCatalogServer::isValidIdentity(headersWith(std::string(32, 'A')), now));
  EXPECT_FALSE(TestCatalogServer::isValidIdentity({{"User-Agent", "curl/8"}, {"Reader-Accept-Language", "en"}}, now));
}

}  // namespace
