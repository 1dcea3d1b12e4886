/*
 * Turns the page's callback answers into blocking waits: each function runs the main loop until
 * its condition holds, and a wait that gives up is recorded as a test failure.
 */
#include "ScriptAnswers.h"

#include "platform/WebViewHost.h"
#include "reader/EPubViewController.h"

std::string evaluated(WebViewHost& view, const std::string& script) {
  return awaited<std::string>([&](auto done) { view.evaluateScript(script, done); });
}

bool answered(WebViewHost& view) {
  // Shared with the callback, which may still run after this function has given up and returned.
  auto done = std::make_shared<bool>(false);
  view.whenAnswered([done] { *done = true; });
  const bool came = spinMainLoopUntil([&] { return *done; });
  if (!came) ADD_FAILURE() << "the page did not answer";
  return came;
}

void measured(WebViewHost& view) {
  auto done = std::make_shared<bool>(false);
  view.scrollView().measure([done] { *done = true; });
  if (!spinMainLoopUntil([&] { return *done; })) ADD_FAILURE() << "the page did not report its size";
}

bool readerAnswered(const EPubViewController& reader) {
  // The view is fetched anew on each check, and having none counts as answered.
  const bool came = spinMainLoopUntil([&] { return !reader.webView() || reader.webView()->pendingScriptCount() == 0; });
  if (!came) ADD_FAILURE() << "the reader's page did not answer";
  return came;
}
