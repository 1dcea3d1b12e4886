/*
 * Fills a book from the database by its bookid, which must be set before either loader runs, and
 * answers from the loaded fields what the reader lists and how it opens. An unknown id is not
 * reported: the book keeps its id, with empty metadata and no chapters.
 */
#include "storage/Book.h"

#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

Book Book::initWithBookId(const std::string& bookId) {
  Book book;
  book.bookid = bookId;
  book.getBookMetaInfo();
  book.getChapterList();
  return book;
}

void Book::getBookMetaInfo() {
  if (MiscUtils::stringIsEmpty(bookid)) return;
  DbUtils& db = DbUtils::forThisThread();
  // Copied field by field, since info carries no bookid, reading position or chapters and
  // assigning it whole would wipe them here.
  Book info = db.getBookInfo(bookid);
  title = info.title;
  author = info.author;
  descript = info.descript;
  subject = info.subject;
  addtime = info.addtime;
  coverFile = info.coverFile;
  language = info.language;
  declaresVertical = info.declaresVertical;
  verticalModeChoice = info.verticalModeChoice;
}

std::vector<ContentsEntry> Book::tableOfContents() const {
  if (!contents.empty()) return contents;
  std::vector<ContentsEntry> rows;
  for (size_t i = 0; i < spineArray.size(); ++i) {
    const Chapter& chapter = spineArray[i];
    rows.push_back(ContentsEntry{chapter.title(), chapter.level, static_cast<int32_t>(i), chapter.anchor()});
  }
  return rows;
}

bool Book::opensInVerticalMode(bool defaultVertical) const {
  // Tests that a choice exists, not its value: a stored false keeps a book horizontal even when
  // declaresVertical is true.
  if (verticalModeChoice) return *verticalModeChoice;
  return declaresVertical || defaultVertical;
}

void Book::getChapterList() {
  DbUtils& db = DbUtils::forThisThread();
  spineArray = db.getBookChapterList(bookid);
  contents = db.getBookContents(bookid);
  totalSize = db.getBookTotalSize(bookid);
}
