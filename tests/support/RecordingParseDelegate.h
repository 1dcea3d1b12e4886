// A parse's receiver for tests: what a run reports, in the order it arrives, and the
// entries and page record of its list.
#pragma once

#include "catalog/ParseOperationDelegate.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RecordingParseDelegate : public ParseOperationDelegate {
 public:
  // Raises finished last, after the event and the list are stored, so a thread that sees it true
  // can also see both.
  void didFinishParsing(CatalogRecordList list) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("list");
    this->list = std::move(list);
    finished = true;
  }
  // Leaves finished untouched: a run that reports only an error has to be noticed through events
  // or errors.
  void parseErrorOccurred(const ParseError& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("error");
    errors.push_back(error);
  }

  // Reads the list without the lock, so call it once finished is true.
  std::vector<std::shared_ptr<CatalogItem>> items() const {
    std::vector<std::shared_ptr<CatalogItem>> result;
    for (const CatalogRecord& record : list)
      if (auto item = std::get_if<std::shared_ptr<CatalogItem>>(&record)) result.push_back(*item);
    return result;
  }
  std::shared_ptr<CatalogInfo> info() const {
    if (list.empty()) return nullptr;
    // The page record counts only in last place; an item there gives nullptr.
    auto last = std::get_if<std::shared_ptr<CatalogInfo>>(&list.back());
    return last ? *last : nullptr;
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<ParseError> errors;
  CatalogRecordList list;
  std::atomic<bool> finished{false};
};
