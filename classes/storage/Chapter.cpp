#include "storage/Chapter.h"

Chapter::Chapter(std::string spinePath, std::string title, int32_t chapterFileSize, int32_t chapterIndex,
                 int32_t level)
    : level(level), chapterIndex(chapterIndex), chapterFileSize(chapterFileSize),
      spinePath_(std::move(spinePath)), title_(std::move(title)) {}
