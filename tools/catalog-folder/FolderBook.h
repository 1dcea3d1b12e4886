// One EPUB file of a served library folder, as the catalog servers (leafwright-tool
// serve-catalog, leafwright-server) list it: title, author, description and cover read from
// its package document when the server starts. A book's id is MD5_16 of its file name, so
// links stay the same across restarts.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FolderBook {
  std::string id;
  std::string path;
  std::string title;
  std::string author;
  std::string description;
  std::string coverType;
  std::string cover;      // the cover image's bytes, empty when the book has none
  std::string thumbnail;  // PNG

  // Nothing when the file is no ZIP archive; a book without a readable package document
  // keeps its file name as its title.
  static std::optional<FolderBook> read(const std::string& path);
  // The EPUB files directly in each folder, sorted by path per folder, read; a folder that
  // cannot be listed is named in failures, a file that is no EPUB in skipped. A file name
  // met twice (two folders) keeps its first book: the id would not tell them apart.
  static std::vector<FolderBook> readFolders(const std::vector<std::string>& folders,
                                             std::vector<std::string>* failures, std::vector<std::string>* skipped);
};
