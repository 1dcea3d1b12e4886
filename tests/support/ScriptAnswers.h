// The tests' own wait for the page's answers: a test, like a command-line tool, may serve
// the main loop at its top level until the engine has answered, which the screens never do.
// Each wait gives up after 10 s with a test failure and a default answer.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

class WebViewHost;

// The answer of script in view's page, once it has come.
std::string evaluated(WebViewHost& view, const std::string& script);
// Serves the main loop until every call made on view so far has answered.
bool answered(WebViewHost& view);
// Has view's scroll view measure its size and offset, and waits for them.
void measured(WebViewHost& view);

// The answer that start's call hands to the completion it is given, once it has come:
//   awaited<int32_t>([&](auto done) { PageScript(view).contentEnd(false, done); })
template <typename T, typename Start>
T awaited(Start start) {
  // Shared: an answer after the wait has given up must find somewhere to go.
  auto answer = std::make_shared<std::optional<T>>();
  start([answer](T value) { *answer = std::move(value); });
  if (!spinMainLoopUntil([&] { return answer->has_value(); })) {
    ADD_FAILURE() << "the page did not answer";
    return T();
  }
  return **answer;
}

class EPubViewController;
// Serves the main loop until the reader's page view, whichever it is by then, has no call
// pending (a tap's answer may lead to another chapter's view).
bool readerAnswered(const EPubViewController& reader);
