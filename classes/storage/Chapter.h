// One spine item of a book as the chapters table lists it. Immutable once made.
#pragma once

#include <cstdint>
#include <string>

class Chapter {
 public:
  Chapter(std::string spinePath, std::string title, int32_t chapterFileSize, int32_t chapterIndex, int32_t level);

  int32_t level = 0;
  int32_t chapterIndex = 0;
  int32_t chapterFileSize = 0;

  // Full path of the chapter file under the current documents folder, as stored: it ends in
  // the manifest href, which may carry a fragment ("chapter.xhtml#part2").
  const std::string& spinePath() const { return spinePath_; }
  // The file to size and load: spinePath up to its fragment.
  std::string filePath() const { return filePathOf(spinePath_); }
  // The anchor in that file where the chapter starts; empty when the href has none.
  std::string anchor() const;
  static std::string filePathOf(const std::string& spinePath);
  const std::string& title() const { return title_; }

 private:
  std::string spinePath_;
  std::string title_;
};
