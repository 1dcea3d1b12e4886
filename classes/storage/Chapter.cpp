/*
 * Splits a chapter's stored path at its first '#' into the file to load and the anchor within it.
 */
#include "storage/Chapter.h"

Chapter::Chapter(std::string spinePath, std::string title, int32_t chapterFileSize, int32_t chapterIndex,
                 int32_t level)
    : level(level), chapterIndex(chapterIndex), chapterFileSize(chapterFileSize),
      spinePath_(std::move(spinePath)), title_(std::move(title)) {}

// Without a '#', find returns npos and substr keeps the whole path.
std::string Chapter::filePathOf(const std::string& spinePath) { return spinePath.substr(0, spinePath.find('#')); }

std::string Chapter::anchor() const {
  std::string::size_type hash = spinePath_.find('#');
  return hash == std::string::npos ? "" : spinePath_.substr(hash + 1);
}
