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
  DbUtils db;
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

bool Book::opensInVerticalMode(bool defaultVertical) const {
  if (verticalModeChoice) return *verticalModeChoice;
  return declaresVertical || defaultVertical;
}

void Book::getChapterList() {
  DbUtils db;
  spineArray = db.getBookChapterList(bookid);
  totalSize = db.getBookTotalSize(bookid);
}
